package quorvel.ridizavacore.scenarios;

import static quorvel.ridizavacore.RIDizavaAdapter.*;

import java.nio.file.Path;
import java.util.Arrays;
import java.util.LinkedHashMap;
import java.util.Map;

import quorvel.ridizavacore.RIDizavaResult;

/** Callers that pass what they should not: every call fails cleanly, nothing crashes. */
final class HostileScenarios {
    private HostileScenarios() {}

    private static final int BIG = Integer.MAX_VALUE;

    /** Model-building calls with bad arguments, valid for a network built by NetworkScenarios. */
    private static Map<String, NetworkScenarios.Call> badCalls() {
        Map<String, NetworkScenarios.Call> calls = new LinkedHashMap<>();
        calls.put("subdomain ids: null array", r -> jniSetWQSubdomainIds(2, null, r));
        calls.put("subdomain ids: short array", r -> jniSetWQSubdomainIds(3, new int[] {1, 3}, r));
        calls.put("subdomain ids: negative count", r -> jniSetWQSubdomainIds(-1, new int[] {1}, r));
        calls.put("subdomain ids: huge count", r -> jniSetWQSubdomainIds(BIG, new int[] {1}, r));
        calls.put("subdomain ids: negative id", r -> jniSetWQSubdomainIds(1, new int[] {-4}, r));
        calls.put("name: unknown subdomain", r -> jniSetSubDomainName(99, "x", 1, r));
        calls.put("geometry: unknown subdomain", r -> jniSetSubDomainGeo(99, 1, 1, 2, 1, new int[][] {{-1, 0}, {0, -1}},
                new int[][] {NetworkScenarios.faces(0, 1)}, new int[] {1}, new double[] {1}, r));
        calls.put("geometry: null rows", r -> jniSetSubDomainGeo(1, 1, 2, 3, 1, null, null, null, null, r));
        calls.put("geometry: short row", r -> jniSetSubDomainGeo(1, 1, 1, 2, 1, new int[][] {{-1}, {0, -1}},
                new int[][] {NetworkScenarios.faces(0, 1)}, new int[] {1}, new double[] {1}, r));
        calls.put("geometry: null row", r -> jniSetSubDomainGeo(1, 1, 1, 2, 1, new int[][] {null, {0, -1}},
                new int[][] {NetworkScenarios.faces(0, 1)}, new int[] {1}, new double[] {1}, r));
        calls.put("geometry: short face list", r -> jniSetSubDomainGeo(1, 1, 1, 2, 1, new int[][] {{-1, 0}, {0, -1}},
                new int[][] {{0, 1}}, new int[] {1}, new double[] {1}, r));
        calls.put("geometry: internal above total", r -> jniSetSubDomainGeo(1, 1, 1, 2, 3, new int[][] {{-1, 0}, {0, -1}},
                new int[][] {NetworkScenarios.faces(0, 1)}, new int[] {1}, new double[] {1}, r));
        calls.put("geometry: cell index past the cells", r -> jniSetSubDomainGeo(1, 1, 1, 2, 1,
                new int[][] {{-1, 0}, {0, 1}}, new int[][] {NetworkScenarios.faces(0, 1)}, new int[] {1},
                new double[] {1}, r));
        calls.put("geometry: face index equal to the count", r -> jniSetSubDomainGeo(1, 1, 1, 2, 1,
                new int[][] {{-1, 0}, {0, -1}}, new int[][] {NetworkScenarios.faces(0, 2)}, new int[] {1},
                new double[] {1}, r));
        calls.put("geometry: huge counts", r -> jniSetSubDomainGeo(1, 1, BIG, BIG, 0, new int[0][], new int[0][],
                new int[0], new double[0], r));
        calls.put("tables: short rows", r -> jniSetResElevStorArea(3, 2, new double[][] {{100}, {101, 2}}, 2,
                new double[][] {{100, 1}, {101, 2}}, 1, r));
        calls.put("tables: null", r -> jniSetResElevStorArea(3, 2, null, 2, null, 1, r));
        calls.put("tables: descending", r -> jniSetResElevStorArea(3, 2, new double[][] {{101, 0}, {100, 2}}, 2,
                new double[][] {{100, 1}, {101, 2}}, 1, r));
        calls.put("tables: NaN", r -> jniSetResElevStorArea(3, 2, new double[][] {{100, Double.NaN}, {101, 2}}, 2,
                new double[][] {{100, 1}, {101, 2}}, 1, r));
        calls.put("tables: on a reach", r -> jniSetResElevStorArea(1, 2, new double[][] {{100, 0}, {101, 2}}, 2,
                new double[][] {{100, 1}, {101, 2}}, 1, r));
        calls.put("boundary ids: null", r -> jniSetWQSubdomainBoundaryIds(4, null, r));
        calls.put("boundary: unknown", r -> jniSetSubDomainBoundary(77, 1, new int[] {1, 2}, r));
        calls.put("boundary: one element", r -> jniSetSubDomainBoundary(10, 1, new int[] {1}, r));
        calls.put("boundary name: unknown", r -> jniSetSubDomainBoundaryName(77, "x", 1, r));
        calls.put("distance: NaN", r -> jniSetDistToResDam(12, Double.NaN, r));
        calls.put("junction ids: negative", r -> jniSetWQSubdomainJunctionIds(1, new int[] {-2}, r));
        calls.put("junction list: unknown boundary", r -> jniSetSubDomainJunction(2, 2, new int[] {11, 77}, r));
        calls.put("junction list: short", r -> jniSetSubDomainJunction(2, 3, new int[] {11, 12}, r));
        calls.put("junction list: unknown junction", r -> jniSetSubDomainJunction(9, 1, new int[] {11}, r));
        calls.put("region ids: null", r -> jniSetWQRegionIds(1, null, r));
        calls.put("region: unknown", r -> jniSetWQSubdomainRegion(1, 99, r));
        calls.put("stations: short", r -> jniSetMetStationIds(2, new int[] {5}, r));
        calls.put("station: unknown", r -> jniSetWQSubdomainMetStation(1, 99, r));
        calls.put("met constant: code 0", r -> jniSetMetDataConstant(5, 0, 1.0, r));
        calls.put("met constant: code 7", r -> jniSetMetDataConstant(5, 7, 1.0, r));
        calls.put("met series: short array", r -> jniSetMetDataTimeSeries(5, 2, 5, new double[] {1, 2}, 1, r));
        calls.put("met series: wrong length", r -> jniSetMetDataTimeSeries(5, 2, 2, new double[] {1, 2}, 1, r));
        calls.put("met series: negative count", r -> jniSetMetDataTimeSeries(5, 2, -5, new double[] {1, 2}, 1, r));
        calls.put("mixing: unknown subdomain", r -> jniSetResVertMixingMethod(99, 1, r));
        calls.put("mixing: infinite", r -> jniSetDispersionMAParameters(3, Double.POSITIVE_INFINITY, 1, 1, 1, r));
        calls.put("entrainment: unknown", r -> jniSetResEntrainment(77, 1, 1, 1, 45, r));
        calls.put("entrainment: 90 degrees", r -> jniSetResEntrainment(12, 1, 1, 1, 90, r));
        calls.put("injection: cell -1", r -> jniSetMIGeometryReach(40, 1, false, -1, r));
        calls.put("injection: cell equal to the count", r -> jniSetMIGeometryReach(40, 1, false, 2, r));
        calls.put("injection: unknown", r -> jniSetMIGeometryJnct(99, 2, r));
        calls.put("injection: elevation on a reach", r -> jniSetMIGeometryReservoir(40, 1, false, 100, r));
        calls.put("injection constituents: null", r -> jniSetMassInjectionConstitIds(40, 1, null, r));
        calls.put("initial: unknown constituent", r -> jniSetICReach(1, 42, 1.0, r));
        calls.put("initial: short arrays", r -> jniSetICReaches(1, 2, new int[] {10}, new double[] {1}, r));
        calls.put("initial profile: null", r -> jniSetICReservoir(3, 1, 2, null, null, false, r));
        calls.put("boundary series: unknown constituent", r -> jniSetBoundaryConcTS(10, 1, 1, new double[] {1}, 1, r));
        calls.put("step: negative", r -> jniComputeStep(-1, 0, r));
        calls.put("step: substep equal to the count", r -> jniComputeStep(0, 2, r));
        calls.put("step: beyond the run", r -> jniComputeStep(2, 0, r));
        calls.put("step: huge", r -> jniComputeStep(BIG, BIG, r));
        calls.put("offset: negative", r -> jniUpdateTimeOffset(-1, r));
        calls.put("offset: past the series", r -> jniUpdateTimeOffset(4, r));
        calls.put("reach hydro: wrong count", r -> jniUpdateReachHydro(1, 2, new double[2], new double[2],
                new double[2], 2, r));
        calls.put("reach hydro: short arrays", r -> jniUpdateReachHydro(1, 3, new double[3], new double[1],
                new double[3], 2, r));
        calls.put("reach hydro: NaN", r -> jniUpdateReachHydro(1, 3, new double[] {1, Double.NaN, 1},
                new double[3], new double[3], 2, r));
        calls.put("reach hydro: on the lake", r -> jniUpdateReachHydro(3, 2, new double[2], new double[2],
                new double[2], 2, r));
        calls.put("lake hydro: null arrays", r -> jniUpdateResHydro(3, 1, 0, 0, 2, null, 0, null, 0, null, 2, r));
        calls.put("lake hydro: storage above capacity", r -> jniUpdateResHydro(3, 1e9, 0, 0, 2, new double[2], 0,
                new double[0], 0, new double[0], 2, r));
        calls.put("lake hydro: negative counts", r -> jniUpdateResHydro(3, 1, 0, 0, -2, new double[2], -1,
                new double[0], 0, new double[0], 2, r));
        calls.put("boundary flow: unknown", r -> jniUpdateBoundaryFlow(77, 1, 2, r));
        calls.put("boundary flow: infinite", r -> jniUpdateBoundaryFlow(10, Double.NEGATIVE_INFINITY, 2, r));
        calls.put("initial volumes: short", r -> jniSetInitialCellVolumesReach(1, 2, new double[] {1}, r));
        calls.put("initial volumes: fewer than the cells", r -> jniSetInitialCellVolumesReach(1, 1, new double[] {1}, r));
        calls.put("values: n one short", r -> jniGetWQConstituentVal(1, 1, 2, 1, r));
        calls.put("values: negative n", r -> jniGetWQConstituentVal(1, 1, 2, -1, r));
        calls.put("values: huge n", r -> jniGetWQConstituentVal(1, 1, 2, BIG, r));
        calls.put("pathway: -1", r -> jniGetWQPathwayVal(1, -1, 2, r));
        calls.put("derived: equal to the count", r -> jniGetWQDerivedVarVal(1, 0, 2, r));
        calls.put("junction value: unknown", r -> jniGetWQConstituentValAtJnct(99, 1, r));
        calls.put("reach value: the lake", r -> jniGetWQConstituentValAtReach(3, 1, r));
        calls.put("reach end: unknown constituent", r -> jniGetWQConstituentValAtReachEnd(1, 42, r));
        calls.put("boundary value: unknown", r -> jniGetWQConstituentValAtBoundary(77, 1, r));
        calls.put("outlets: a reach", r -> jniGetWQConstituentValOutlets(1, 1, 0, r));
        calls.put("flow-elevation: a reach", r -> jniGetWQConstituentValFlowElev(1, 1, 1.0, 100.0, r));
        calls.put("parent outlets: negative", r -> jniSetNumResParentOutletElems(3, -1, r));
        calls.put("outlet: index -1", r -> jniSetResOutletData(3, -1, 1, new double[] {100}, new double[] {1}, r));
        calls.put("outlet: index equal to the count", r -> jniSetResOutletData(3, 0, 1, new double[] {100},
                new double[] {1}, r));
        calls.put("outlet: short areas", r -> jniSetResOutletData(3, 0, 2, new double[] {100, 101},
                new double[] {1}, r));
        calls.put("outlet boundaries: count mismatch", r -> jniSetResOutletBCData(3, 2, new int[] {13, 13}, r));
        calls.put("devices: negative", r -> jniSetNumResTCDs(3, -3, r));
        calls.put("device: unknown index", r -> jniSetResTCDData(3, 5, new int[] {0, 0}, 1, new double[] {100},
                new boolean[] {true}, new double[] {1}, new double[] {1}, new double[] {1}, 0, r));
        calls.put("device: short element", r -> jniSetResTCDData(3, 0, new int[] {0}, 1, new double[] {100},
                new boolean[] {true}, new double[] {1}, new double[] {1}, new double[] {1}, 0, r));
        calls.put("device: null shapes", r -> jniSetResTCDData(3, 0, new int[] {0, 0}, 1, new double[] {100},
                null, new double[] {1}, new double[] {1}, new double[] {1}, 0, r));
        calls.put("device realloc: unknown", r -> jniReallocateResTCDData(3, -1, 1, new double[] {100}, r));
        calls.put("device levels: unknown", r -> jniSetResTCDElev(3, 7, 1, new double[] {100}, r));
        calls.put("gates: short arrays", r -> jniSetShastaTCDInfo(3, 0, new int[] {0}, new int[3], new int[3],
                new int[3], r));
        calls.put("gates: unknown device", r -> jniSetShastaTCDInfo(3, 4, new int[4], new int[3], new int[3],
                new int[3], r));
        calls.put("hydro values: unknown code", r -> jniGetHydroVal(1, -10, 2, 3, r));
        calls.put("hydro values: huge n", r -> jniGetHydroVal(1, -6, 2, BIG, r));
        calls.put("inlet levels: unknown device", r -> jniGetNumTCDInletLevels(3, 0, r));
        calls.put("inlet elevations: negative n", r -> jniGetTCDInletElevs(3, 0, -1, r));
        calls.put("inlet values: unknown device", r -> jniGetWQConstituentValTCDInlets(3, 1, 0, 3, r));
        calls.put("optimised value: unknown device", r -> jniGetWQConstituentValTCDOptimized(3, -1, r));
        calls.put("device flows: short arrays", r -> jniComputeTCDFlows(3, 0, 1, 3, new double[1], new double[1],
                1.0, 5.0, r));
        calls.put("device flows: no device", r -> jniComputeTCDFlows(3, 0, 1, 1, new double[1], new double[1],
                1.0, 5.0, r));
        calls.put("save: slot 7", r -> jniSaveState(7, r));
        calls.put("restore: slot -1", r -> jniRestoreState(-1, r));
        calls.put("override: unknown constituent", r -> jniSetWQConstituentValAll(5, 1.0, r));
        calls.put("override: cell -1", r -> jniSetWQConstituentValCell(1, 1, -1, 1.0, r));
        calls.put("inflow depth: unknown", r -> jniSetBoundaryInflowDepth(77, 1.0, r));
        calls.put("heat source: NaN", r -> jniSetBoundaryTempSource(10, Double.NaN, r));
        calls.put("minimum Dz: unknown", r -> jniSetMinDz(99, 1.0, r));
        calls.put("constituents: null", r -> jniSetWQConstituentInfo(2, null, r));
        calls.put("parameters: short seconds", r -> jniSetWQParameterValuesReal(12, 1, new double[1], null, r));
        calls.put("parameters: unknown region", r -> jniSetWQParameterValuesRealSingleRegion(12, 99, 1, 1, r));
        calls.put("derived names: no NSM1 module", r -> jniGetDerivedVarName(0, 65, r));
        return calls;
    }

    /**
     * Calls with odd but harmless values: each may succeed (as the engine defines it) or fail
     * cleanly; none may crash or upset the JVM.
     */
    private static Map<String, NetworkScenarios.Call> toleratedCalls() {
        Map<String, NetworkScenarios.Call> calls = new LinkedHashMap<>();
        calls.put("flow type 99", r -> jniSetFlowComputeType(99, r));
        calls.put("threads: negative", r -> jniSetNumThreads(-5, r));
        calls.put("threads: huge", r -> jniSetNumThreads(BIG, r));
        calls.put("order 0", r -> jniSetSolutionOrder(0, r));
        calls.put("conservation 7", r -> jniSetConservationType(7, r));
        calls.put("thermal mixing", r -> jniSetResThermalMixing(false, r));
        calls.put("run window: nulls", r -> jniSetRunTimeInfo(null, null, Double.NaN, -1, r));
        calls.put("routing 0", r -> jniSetReachRoutingInfo(1, 0, r));
        calls.put("routing: unknown reach", r -> jniSetReachRoutingInfo(-1, 3, r));
        calls.put("junction name: huge count", r -> jniSetJunctionName(2, "J", BIG, r));
        calls.put("junction name: null", r -> jniSetJunctionName(2, null, 5, r));
        calls.put("station name: negative count", r -> jniSetMetStationName(5, "Airport", -3, r));
        calls.put("parameter file: null texts", r -> jniSetParamFilePath(null, 5, null, 9, r));
        calls.put("parameter file: too long", r -> jniSetParamFilePath("Temperature", 11, "x".repeat(500), 500, r));
        calls.put("pathways switches", r -> {
            jniSetPathwaysTemperature(true, r);
            jniSetPathwaysGC(false, r);
            jniSetDerivedVars(true, r);
        });
        calls.put("integer parameter: unknown", r -> jniSetWQParameterValuesInteger(-1, 1, new int[] {1}, r));
        calls.put("derived count", r -> jniGetNumberWQDerivedVars(r));
        calls.put("pathway name: -1", r -> jniGetPathwayName(-1, 65, r));
        calls.put("pathway name: negative buffer", r -> jniGetPathwayName(0, -65, r));
        calls.put("pathway units: huge buffer", r -> jniGetPathwayUnits(0, BIG, r));
        calls.put("derived units: huge index", r -> jniGetDerivedVarUnits(BIG, BIG, r));
        calls.put("light field", r -> jniSetLightFieldParams(r));
        calls.put("interpolation method 9", r -> jniSetICInterpMethod(2, 9, r));
        calls.put("junction value: unknown constituent", r -> jniSetICJunction(2, 42, 1, r));
        calls.put("boundary constant: unknown", r -> jniSetBoundaryConcConstant(77, 1, 1, r));
        calls.put("boundary ambient: option 3", r -> jniSetBoundaryConcAmbient(10, 1, 3, r));
        calls.put("stability: zero", r -> jniSetDispersionStabilityParameters(3, 0, 0, 0, r));
        calls.put("wind: -9999", r -> jniSetDispersionWindParameters(3, 0, 0, 0, -9999, r));
        calls.put("envelopes: infinite", r -> {
            jniSetResMaxInflowEnvelopeHeight(3, Double.POSITIVE_INFINITY, r);
            jniSetResMaxOutflowEnvelopeHeight(3, Double.NaN, r);
            jniSetResMixLayerTolerance(99, 1, r);
        });
        calls.put("dispersion: the lake", r -> jniSetReachDispersionCoefs(3, 1, 2, r));
        calls.put("injection ids: null", r -> jniSetMassInjectionIds(3, null, r));
        calls.put("injection load: unknown", r -> jniSetMIConcConstant(99, 1, 1, r));
        calls.put("injection series: null", r -> jniSetMIConcTS(40, 1, 5, null, 1, r));
        calls.put("link injections", r -> jniInitializeMassInjections(r));
        calls.put("initial volumes", r -> jniSetInitialCellVolumes(r));
        calls.put("override: subdomain -1", r -> jniSetWQConstituentValSubDomain(1, -1, 1, r));
        calls.put("log name: null", r -> jniSetLogFilename(null, -1, r));
        calls.put("init with no log name", r -> jniInit(-7, r));
        return calls;
    }

    /** Every model-building call before jniInit, and after teardown, fails cleanly. */
    static void outsideARun(Path dir, String unused) throws Exception {
        for (boolean afterTeardown : new boolean[] {false, true}) {
            if (afterTeardown) {
                NetworkScenarios.start(dir.resolve("compute.log"), 2);
                NetworkScenarios.buildNetwork();
                NetworkScenarios.ok("teardown", r -> jniFinalizeCompute(r));
            }
            for (Map.Entry<String, NetworkScenarios.Call> call : badCalls().entrySet()) expectCleanFailure(call);
            for (Map.Entry<String, NetworkScenarios.Call> call : toleratedCalls().entrySet()) expectCleanOutcome(call);
            RIDizavaResult r = new RIDizavaResult();
            jniSetWQSubdomainIds(1, new int[] {1}, r);
            Check.equal("RIDizava error: Engine not initialized: call jniInit first", r.message, "ids outside a run");
            jniFinalizeInitialization(r);
            Check.equal(1, r.id, "finalize initialization outside a run");
        }
    }

    /** Every bad call on a built network fails cleanly; a valid set-up afterwards still works. */
    static void badArguments(Path dir, String unused) throws Exception {
        NetworkScenarios.start(dir.resolve("compute.log"), 2);
        NetworkScenarios.buildNetwork();
        String before = snapshot();
        for (Map.Entry<String, NetworkScenarios.Call> call : badCalls().entrySet()) expectCleanFailure(call);
        Check.equal(before, snapshot(), "the model after the sweep");
        for (Map.Entry<String, NetworkScenarios.Call> call : toleratedCalls().entrySet()) expectCleanOutcome(call);
        NetworkScenarios.ok("junction list again", r -> jniSetSubDomainJunction(2, 2, new int[] {11, 12}, r));
        NetworkScenarios.ok("finalize initialization", r -> jniFinalizeInitialization(r));
        NetworkScenarios.ok("teardown", r -> jniFinalizeCompute(r));
    }

    /**
     * Initial volumes that fail part way leave the volumes set before as they were. The network's reach
     * is not laid out to compute (its inflow face comes before its internal face), so setting the
     * volumes of every subdomain fails after it has begun.
     */
    static void failedInitialVolumes(Path dir, String unused) throws Exception {
        NetworkScenarios.start(dir.resolve("compute.log"), 2);
        NetworkScenarios.buildNetwork();
        NetworkScenarios.ok("reach volumes", r -> jniSetInitialCellVolumesReach(1, 2, new double[] {10, 110}, r));
        RIDizavaResult r = new RIDizavaResult();
        jniSetInitialCellVolumes(r);
        Check.equal(1, r.id, "initial volumes of a network that cannot compute");
        Check.equal("[10.0, 110.0]", Arrays.toString(jniGetHydroVal(1, -1, 2, 2, r)), "the reach volumes afterwards");
        NetworkScenarios.ok("teardown", x -> jniFinalizeCompute(x));
    }

    /** What normal getters show of the model. */
    private static String snapshot() {
        RIDizavaResult r = new RIDizavaResult();
        StringBuilder text = new StringBuilder();
        for (int type : new int[] {-6, -7})
            text.append(Arrays.toString(jniGetHydroVal(1, type, 2, 3, r))).append(r.id);
        text.append(Arrays.toString(jniGetHydroVal(1, -1, 2, 2, r))).append(r.id);
        text.append(jniGetNumberWQPathways(r)).append(jniGetVersionNum(r));
        return text.toString();
    }

    private static void expectCleanOutcome(Map.Entry<String, NetworkScenarios.Call> call) {
        RIDizavaResult r = new RIDizavaResult();
        call.getValue().run(r);
        Check.isTrue(r.id == 0 || (r.id == 1 && hasOwnText(r.message)), call.getKey() + ": id " + r.id + ", message "
                + r.message);
    }

    private static void expectCleanFailure(Map.Entry<String, NetworkScenarios.Call> call) {
        RIDizavaResult r = new RIDizavaResult();
        call.getValue().run(r);
        Check.equal(1, r.id, call.getKey() + " id (" + r.message + ")");
        Check.isTrue(hasOwnText(r.message), call.getKey() + " message: " + r.message);
    }

    /** A failure text of its own: not the record's initial text. */
    private static boolean hasOwnText(String message) {
        return message != null && message.startsWith("RIDizava error:");
    }
}
