package quorvel.ridizavacore.fuzz;

import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.TreeSet;

import quorvel.ridizavacore.RIDizavaAdapter;

/**
 * Every export of RIDizavaAdapter with the role of each argument (the result object last is left out).
 * The roles tell the generator what a plausible value is: "sd" a subdomain id of the model, "count" a
 * small count that the next "...@" array takes as its length, "len" the length of the text before it.
 * Two exports have composite generators: "geometry" and "tables".
 */
final class Exports {
    private Exports() {}

    static final Map<String, String> ROLES = new LinkedHashMap<>();

    private static void row(String export, String roles) {
        ROLES.put(export, roles);
    }

    static {
        // Lifecycle and run settings
        row("jniSetLogFilename", "logpath len");
        row("jniInit", "units");
        row("jniSetFlowComputeType", "code");
        row("jniSetNumThreads", "threads");
        row("jniSetSolutionOrder", "code");
        row("jniSetConservationType", "code");
        row("jniSetResThermalMixing", "bool");
        row("jniGetVersionNum", "");
        row("jniFinalizeInitialization", "");
        // Network
        row("jniSetWQSubdomainIds", "count ints:sd@");
        row("jniSetSubDomainName", "sd name len");
        row("jniSetSubDomainGeo", "geometry");
        row("jniSetReachRoutingInfo", "sd code");
        row("jniSetResElevStorArea", "tables");
        // Steps, volumes, device flows
        row("jniComputeStep", "hstep substep");
        row("jniSetInitialCellVolumes", "");
        row("jniSetInitialCellVolumesReach", "sd ncells reals:volume@");
        row("jniComputeTCDFlows", "sd idx cn count reals:flow@ reals:flow@ flow flow");
        row("jniUpdateTimeOffset", "offset");
        row("jniUpdateReachHydro", "sd nfaces reals:flow@ reals:area@ reals:area@ dtype");
        row("jniUpdateResHydro", "sd storage real real count reals:flow@ count reals:flow@ count reals:flow@ dtype");
        row("jniUpdateBoundaryFlow", "bc flow dtype");
        row("jniSaveState", "slot");
        row("jniRestoreState", "slot");
        // Overrides
        row("jniSetWQConstituentValAll", "cn real");
        row("jniSetWQConstituentValSubDomain", "cn sd real");
        row("jniSetWQConstituentValCell", "cn sd cell real");
        row("jniSetBoundaryInflowDepth", "bc real");
        row("jniSetBoundaryTempSource", "bc real");
        row("jniSetMinDz", "sd real");
        // Results
        row("jniGetWQConstituentVal", "sd cn code ncells");
        row("jniGetWQPathwayVal", "sd idx ncells");
        row("jniGetWQDerivedVarVal", "sd idx ncells");
        row("jniGetWQConstituentValAtJnct", "jn cn");
        row("jniGetWQConstituentValAtReach", "sd cn");
        row("jniGetWQConstituentValAtReachEnd", "sd cn");
        row("jniGetWQConstituentValAtBoundary", "bc cn");
        row("jniGetWQConstituentValOutlets", "sd cn count");
        row("jniGetWQConstituentValFlowElev", "sd cn flow elev");
        row("jniGetHydroVal", "sd hydrocode code ncells");
        row("jniGetNumTCDInletLevels", "sd idx");
        row("jniGetTCDInletElevs", "sd idx count");
        row("jniGetWQConstituentValTCDInlets", "sd cn idx count");
        row("jniGetWQConstituentValTCDOptimized", "sd idx");
        row("jniFinalizeCompute", "");
        // Outlets and control devices
        row("jniSetNumResParentOutletElems", "sd count");
        row("jniSetResOutletData", "sd idx count elevs@ reals:area@");
        row("jniSetResOutletBCData", "sd count ints:bc@");
        row("jniSetNumResTCDs", "sd count");
        row("jniSetResTCDData", "sd idx ints:idx:2 count elevs@ bools@ reals:pos@ reals:pos@ reals:pos@ real");
        row("jniReallocateResTCDData", "sd idx count elevs@");
        row("jniSetResTCDElev", "sd idx count elevs@");
        row("jniSetShastaTCDInfo", "sd idx ints:idx:4 ints:idx:3 ints:idx:3 ints:idx:3");
        // Boundaries, junctions, regions
        row("jniSetWQSubdomainBoundaryIds", "count ints:bc@");
        row("jniSetSubDomainBoundaryName", "bc name len");
        row("jniSetSubDomainBoundary", "bc bctype ints:element:2");
        row("jniSetDistToResDam", "bc real");
        row("jniSetWQSubdomainJunctionIds", "count ints:jn@");
        row("jniSetJunctionName", "jn name len");
        row("jniSetSubDomainJunction", "jn count ints:bc@");
        row("jniSetWQRegionIds", "count ints:rg@");
        row("jniSetWQSubdomainRegion", "sd rg");
        // Run window, kinetics, constituents, parameters
        row("jniSetRunTimeInfo", "date date dt dt");
        row("jniSetParamFilePath", "lib len parampath len");
        row("jniSetWQConstituentInfo", "count ints:cn@");
        row("jniSetPathwaysTemperature", "bool");
        row("jniSetPathwaysGC", "bool");
        row("jniSetPathwaysNSM1", "bool");
        row("jniSetDerivedVars", "bool");
        row("jniSetWQParameterValuesReal", "par count reals@ reals@");
        row("jniSetWQParameterValuesRealSingleRegion", "par rg real real");
        row("jniSetWQParameterValuesInteger", "par count ints:small@");
        row("jniGetNumberWQPathways", "");
        row("jniGetNumberWQDerivedVars", "");
        row("jniGetPathwayName", "idx buflen");
        row("jniGetDerivedVarName", "idx buflen");
        row("jniGetPathwayUnits", "idx buflen");
        row("jniGetDerivedVarUnits", "idx buflen");
        row("jniSetLightFieldParams", "");
        // Meteorology
        row("jniSetMetStationIds", "count ints:ms@");
        row("jniSetMetStationName", "ms name len");
        row("jniSetWQSubdomainMetStation", "sd ms");
        row("jniSetMetDataConstant", "ms metcode real");
        row("jniSetMetDataTimeSeries", "ms metcode series reals@ dtype");
        // Initial conditions and boundary concentrations
        row("jniSetICInterpMethod", "code code");
        row("jniSetICReservoir", "sd cn count elevs@ reals@ bool");
        row("jniSetICReaches", "cn count ints:bc@ reals@");
        row("jniSetICReach", "sd cn real");
        row("jniSetICJunction", "jn cn real");
        row("jniSetBoundaryConcConstant", "bc cn real");
        row("jniSetBoundaryConcAmbient", "bc cn code");
        row("jniSetBoundaryConcTS", "bc cn series reals@ dtype");
        // Mixing, entrainment, dispersion
        row("jniSetResVertMixingMethod", "sd code");
        row("jniSetDispersionStabilityParameters", "sd real real real");
        row("jniSetDispersionWindParameters", "sd real real real real");
        row("jniSetDispersionMAParameters", "sd real real real real");
        row("jniSetResEntrainment", "bc real real real angle");
        row("jniSetResMaxInflowEnvelopeHeight", "sd real");
        row("jniSetResMaxOutflowEnvelopeHeight", "sd real");
        row("jniSetResMixLayerTolerance", "sd real");
        row("jniSetReachDispersionCoefs", "sd real real");
        // Mass injections
        row("jniSetMassInjectionIds", "count ints:mi@");
        row("jniSetMIGeometryReach", "mi sd bool cell");
        row("jniSetMIGeometryReservoir", "mi sd bool elev");
        row("jniSetMIGeometryJnct", "mi jn");
        row("jniSetMassInjectionConstitIds", "mi count ints:cn@");
        row("jniSetMIConcConstant", "mi cn real");
        row("jniSetMIConcTS", "mi cn series reals@ dtype");
        row("jniInitializeMassInjections", "");
    }

    /** The native methods by name; fails when the table and the class disagree. */
    static final Map<String, Method> METHODS = nativeMethods();

    /** The exports in table order. */
    static final List<String> NAMES = new ArrayList<>(ROLES.keySet());

    private static Map<String, Method> nativeMethods() {
        Map<String, Method> methods = new LinkedHashMap<>();
        for (Method m : RIDizavaAdapter.class.getDeclaredMethods())
            if (Modifier.isNative(m.getModifiers())) methods.put(m.getName(), m);
        TreeSet<String> missing = new TreeSet<>(methods.keySet());
        missing.removeAll(ROLES.keySet());
        TreeSet<String> extra = new TreeSet<>(ROLES.keySet());
        extra.removeAll(methods.keySet());
        if (!missing.isEmpty() || !extra.isEmpty() || methods.size() != RIDizavaAdapter.OPERATION_COUNT)
            throw new IllegalStateException("export table out of date: missing " + missing + ", unknown " + extra);
        return methods;
    }

    /** Getters: a call of one leaves the model as it was, so the snapshot before it still holds. */
    static boolean isGetter(String export) {
        return export.startsWith("jniGet");
    }

    /**
     * Exports whose failure may leave the model changed, as the engine defines them: a failed compute
     * step keeps the elements it advanced, a failed optimisation marks its release quality missing,
     * and a teardown tears down even when closing the log fails.
     */
    static boolean mayChangeOnFailure(String export) {
        return export.equals("jniComputeStep") || export.equals("jniComputeTCDFlows")
                || export.equals("jniFinalizeCompute");
    }
}
