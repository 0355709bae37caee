package quorvel.ridizavacore;

/**
 * Native entry points of the Limnova water-quality engine.
 *
 * <p>Every method takes a {@link RIDizavaResult} as its last argument; after the
 * call its {@code id} is 0 on success and 1 on failure, and on failure its
 * {@code message} holds the engine's error text. A value is returned whatever
 * the outcome (as a rule -9999, or an array of -9999, on failure), so callers
 * test {@code result.id} before using it.
 *
 * <p>Arrays and strings are read, never written back. Indexes of cells, faces,
 * devices, outlets, slots, pathways and derived variables are zero-based; ids are
 * the caller's own. The engine model is process-wide and unguarded: calls into
 * one loaded library must not overlap. Calls made from two Java threads at the
 * same time are the caller's error and their outcome is undefined (the engine
 * neither detects nor serialises them); a host with several threads serialises
 * its calls itself.
 *
 * <p>A call that fails leaves the model as it was before the call (a failed
 * {@link #jniComputeStep} excepted: the elements computed before the failure
 * have advanced, and the host restarts from a saved state). Failure messages
 * name the call and the argument at fault, and non-finite reals are refused
 * wherever the quantity has no meaning for them.
 */
public final class RIDizavaAdapter {

    /** Number of native operations the engine library exports. */
    public static final int OPERATION_COUNT = 109;

    private RIDizavaAdapter() {
    }

    /** Loads the engine library from an absolute path. */
    public static void load(String libraryPath) {
        System.load(libraryPath);
    }

    // Lifecycle and run settings

    /**
     * Sets the path of the compute log; must precede {@link #jniInit}. {@code nChars} counts characters as
     * {@link String#length()} does (a count past the end takes the whole name); a path longer than 400 bytes in
     * UTF-8 is refused.
     */
    public static native void jniSetLogFilename(String fileName, int nChars, RIDizavaResult result);

    /**
     * Opens the compute log, selects the unit system (1 English, otherwise Metric) and resets the model counters.
     * Fails when the log cannot be opened or written; a failed call leaves a run already started, and its log,
     * as they were.
     */
    public static native void jniInit(int unitsSystem, RIDizavaResult result);

    /** Selects period-averaged (1) or instantaneous (other) flows. */
    public static native void jniSetFlowComputeType(int type, RIDizavaResult result);

    /** Sets the thread count of the parallel loops (the maximum when out of range). */
    public static native void jniSetNumThreads(int nThreads, RIDizavaResult result);

    /** Selects the first-order (1) or second-order (2) transport scheme. */
    public static native void jniSetSolutionOrder(int order, RIDizavaResult result);

    /** Selects what volume-conservation errors conserve: mass (1) or cell concentration (2). */
    public static native void jniSetConservationType(int type, RIDizavaResult result);

    /** Switches thermal mixing of the reservoirs on or off. */
    public static native void jniSetResThermalMixing(boolean on, RIDizavaResult result);

    /** Returns the engine version as a 32-character blank-padded text. */
    public static native String jniGetVersionNum(RIDizavaResult result);

    /** Completes junctions and entrainment after the model has been built. */
    public static native void jniFinalizeInitialization(RIDizavaResult result);

    // Subdomain network

    /** Creates the subdomains with their ids, discarding any earlier network. */
    public static native void jniSetWQSubdomainIds(int n, int[] ids, RIDizavaResult result);

    /** Sets the name of a subdomain. */
    public static native void jniSetSubDomainName(int sdId, String name, int nChars, RIDizavaResult result);

    /** Sets a subdomain's type, cells, faces, connectivity, boundary ids and cell lengths. */
    public static native void jniSetSubDomainGeo(int sdId, int type, int nCells, int nFaces, int nInternalFaces,
            int[][] faceCells, int[][] cellFaces, int[] bcIds, double[] cellLengths, RIDizavaResult result);

    /** Sets the routing method code of a reach. */
    public static native void jniSetReachRoutingInfo(int sdId, int method, RIDizavaResult result);

    /** Sets a reservoir's elevation-storage and elevation-area tables and derives its layers. */
    public static native void jniSetResElevStorArea(int sdId, int nStor, double[][] elevStor, int nArea,
            double[][] elevArea, int interpMethod, RIDizavaResult result);

    // Compute step, initial cell volumes and control-device flows

    /** Advances the whole network by one water-quality step. */
    public static native void jniComputeStep(int hydroStep, int wqSubStep, RIDizavaResult result);

    /** Establishes the starting cell volumes of every subdomain. */
    public static native void jniSetInitialCellVolumes(RIDizavaResult result);

    /** Replaces the starting cell volumes of one reach. */
    public static native void jniSetInitialCellVolumesReach(int sdId, int n, double[] volumes, RIDizavaResult result);

    /** Splits an outlet flow over a control device's inlet levels to meet a target quality; returns n level flows. */
    public static native double[] jniComputeTCDFlows(int sdId, int tcdIdx, int constituentId, int n, double[] a,
            double[] b, double flow, double target, RIDizavaResult result);

    // Per-step hydraulic exchange

    /** Sets the offset added to the step index wherever a time series is read. */
    public static native void jniUpdateTimeOffset(int offset, RIDizavaResult result);

    /** Hands over a reach's face flows, areas and surface widths for one hydro level. */
    public static native void jniUpdateReachHydro(int sdId, int nFlowFaces, double[] flows, double[] areas,
            double[] widths, int dataType, RIDizavaResult result);

    /** Hands over a reservoir's storage and boundary, outlet and control-device flows for one hydro level. */
    public static native void jniUpdateResHydro(int sdId, double storage, double valueA, double valueB,
            int nBoundaryFlows, double[] boundaryFlows, int nOutletFlows, double[] outletFlows, int nTcdFlows,
            double[] tcdFlows, int dataType, RIDizavaResult result);

    /** Hands over a boundary's flow for one hydro level. */
    public static native void jniUpdateBoundaryFlow(int bId, double flow, int dataType, RIDizavaResult result);

    // State save and restore

    /** Saves the evolving state into a slot (0 to 6). */
    public static native void jniSaveState(int slot, RIDizavaResult result);

    /** Restores the state saved in a slot (0 to 6) and rewinds the step counters. */
    public static native void jniRestoreState(int slot, RIDizavaResult result);

    // State overrides

    /** Overwrites a constituent's starting concentration in every cell of every subdomain. */
    public static native void jniSetWQConstituentValAll(int constituentId, double value, RIDizavaResult result);

    /** Overwrites a constituent's starting concentration in every cell of one subdomain. */
    public static native void jniSetWQConstituentValSubDomain(int constituentId, int sdId, double value,
            RIDizavaResult result);

    /** Overwrites a constituent's starting concentration in one cell of a subdomain. */
    public static native void jniSetWQConstituentValCell(int constituentId, int sdId, int cell, double value,
            RIDizavaResult result);

    /** Sets the inflow depth of a boundary. */
    public static native void jniSetBoundaryInflowDepth(int bId, double depth, RIDizavaResult result);

    /** Sets the heat source of a boundary. */
    public static native void jniSetBoundaryTempSource(int bId, double heat, RIDizavaResult result);

    /** Sets the minimum vertical diffusion coefficient of a subdomain. */
    public static native void jniSetMinDz(int sdId, double dzMin, RIDizavaResult result);

    // Water-quality results

    /** Returns a constituent's concentration per cell (type 1 start of the last step, otherwise its end). */
    public static native double[] jniGetWQConstituentVal(int sdId, int constituentId, int type, int n,
            RIDizavaResult result);

    /** Returns a kinetic pathway's value per cell. */
    public static native double[] jniGetWQPathwayVal(int sdId, int pathwayIdx, int n, RIDizavaResult result);

    /** Returns a derived variable's value per cell. */
    public static native double[] jniGetWQDerivedVarVal(int sdId, int derivedIdx, int n, RIDizavaResult result);

    /** Returns a constituent's concentration at a junction. */
    public static native double jniGetWQConstituentValAtJnct(int jId, int constituentId, RIDizavaResult result);

    /** Returns a constituent's volume-weighted mean concentration over a reach. */
    public static native double jniGetWQConstituentValAtReach(int sdId, int constituentId, RIDizavaResult result);

    /** Returns a constituent's concentration in the last cell of a reach. */
    public static native double jniGetWQConstituentValAtReachEnd(int sdId, int constituentId, RIDizavaResult result);

    /** Returns a constituent's concentration at a boundary. */
    public static native double jniGetWQConstituentValAtBoundary(int bId, int constituentId, RIDizavaResult result);

    /** Returns a constituent's concentration per child element of a reservoir's outlets. */
    public static native double[] jniGetWQConstituentValOutlets(int sdId, int constituentId, int n,
            RIDizavaResult result);

    /** Returns a constituent's concentration of a withdrawal of a given flow at a given reservoir elevation. */
    public static native double jniGetWQConstituentValFlowElev(int sdId, int constituentId, double flow,
            double elevation, RIDizavaResult result);

    // Hydraulic and control-device results

    /** Returns hydraulic values of a subdomain selected by a type code (which 1 start of step, otherwise end). */
    public static native double[] jniGetHydroVal(int sdId, int type, int which, int n, RIDizavaResult result);

    /** Returns the number of inlet levels of a control device. */
    public static native int jniGetNumTCDInletLevels(int sdId, int tcdIdx, RIDizavaResult result);

    /** Returns the inlet-level elevations of a control device. */
    public static native double[] jniGetTCDInletElevs(int sdId, int tcdIdx, int n, RIDizavaResult result);

    /** Returns a constituent's concentration at each inlet level of a control device. */
    public static native double[] jniGetWQConstituentValTCDInlets(int sdId, int constituentId, int tcdIdx, int n,
            RIDizavaResult result);

    /** Returns the release quality found by the last flow optimisation of a control device. */
    public static native double jniGetWQConstituentValTCDOptimized(int sdId, int tcdIdx, RIDizavaResult result);

    // Model teardown

    /** Unloads the kinetics libraries, frees the model and closes the compute log. */
    public static native void jniFinalizeCompute(RIDizavaResult result);

    // Reservoir outlets and temperature-control devices

    /** Declares a reservoir's parent outlets, discarding earlier outlets. */
    public static native void jniSetNumResParentOutletElems(int sdId, int nParentOutlets, RIDizavaResult result);

    /** Describes the child elements (elevations and areas) of one parent outlet. */
    public static native void jniSetResOutletData(int sdId, int parentOutletIdx, int nChildElements,
            double[] elevations, double[] areas, RIDizavaResult result);

    /** Names the boundary each parent outlet discharges into. */
    public static native void jniSetResOutletBCData(int sdId, int n, int[] boundaryIds, RIDizavaResult result);

    /** Declares a reservoir's control devices, discarding earlier ones. */
    public static native void jniSetNumResTCDs(int sdId, int nTcds, RIDizavaResult result);

    /** Describes a control device: the outlet element it feeds and the geometry of its inlet levels. */
    public static native void jniSetResTCDData(int sdId, int tcdIdx, int[] outletElement, int nInletLevels,
            double[] elevations, boolean[] rectangular, double[] heights, double[] widths, double[] diameters,
            double setupValue, RIDizavaResult result);

    /** Replaces a control device's inlet levels when their number changes. */
    public static native void jniReallocateResTCDData(int sdId, int tcdIdx, int nInletLevels, double[] elevations,
            RIDizavaResult result);

    /** Moves a control device's inlet levels, their number unchanged. */
    public static native void jniSetResTCDElev(int sdId, int tcdIdx, int nInletLevels, double[] elevations,
            RIDizavaResult result);

    /** Describes a control device opened gate by gate (4 side, 3 lower, 3 middle, 3 upper inlet levels). */
    public static native void jniSetShastaTCDInfo(int sdId, int tcdIdx, int[] sideGates, int[] lowerGates,
            int[] middleGates, int[] upperGates, RIDizavaResult result);

    // Boundaries, junctions and water-quality regions

    /** Creates the boundaries with their ids and resolves the subdomains' boundary faces. */
    public static native void jniSetWQSubdomainBoundaryIds(int n, int[] boundaryIds, RIDizavaResult result);

    /** Sets the name of a boundary. */
    public static native void jniSetSubDomainBoundaryName(int bId, String name, int nChars, RIDizavaResult result);

    /** Sets a boundary's type and its upstream and downstream element ids. */
    public static native void jniSetSubDomainBoundary(int bId, int bcType, int[] usDsElementIds,
            RIDizavaResult result);

    /** Sets a boundary's distance to the reservoir dam. */
    public static native void jniSetDistToResDam(int bId, double distance, RIDizavaResult result);

    /** Creates the junctions with their ids. */
    public static native void jniSetWQSubdomainJunctionIds(int n, int[] junctionIds, RIDizavaResult result);

    /** Sets the name of a junction. */
    public static native void jniSetJunctionName(int jId, String name, int nChars, RIDizavaResult result);

    /** Lists a junction's boundaries and derives its connections. */
    public static native void jniSetSubDomainJunction(int jId, int n, int[] boundaryIds, RIDizavaResult result);

    /** Creates the water-quality regions and resolves diversion junctions. */
    public static native void jniSetWQRegionIds(int n, int[] regionIds, RIDizavaResult result);

    /** Assigns a subdomain to a water-quality region. */
    public static native void jniSetWQSubdomainRegion(int sdId, int regionId, RIDizavaResult result);

    // Run window, kinetics libraries, constituents and parameters

    /** Sets the simulation window (date-time texts) and the hydrologic and water-quality steps in seconds. */
    public static native void jniSetRunTimeInfo(String startTime, String endTime, double hydroDt, double wqDt,
            RIDizavaResult result);

    /** Sets the parameter-description file path of a kinetics library. */
    public static native void jniSetParamFilePath(String library, int libraryLength, String path, int pathLength,
            RIDizavaResult result);

    /** Lists the constituents to simulate and loads the kinetics libraries they need. */
    public static native void jniSetWQConstituentInfo(int n, int[] constituentIds, RIDizavaResult result);

    /** Switches pathway output of the temperature library. */
    public static native void jniSetPathwaysTemperature(boolean on, RIDizavaResult result);

    /** Switches pathway output of the general-constituent library. */
    public static native void jniSetPathwaysGC(boolean on, RIDizavaResult result);

    /** Switches pathway output of the NSM1 library. */
    public static native void jniSetPathwaysNSM1(boolean on, RIDizavaResult result);

    /** Switches derived-variable output. */
    public static native void jniSetDerivedVars(boolean on, RIDizavaResult result);

    /** Sets a real parameter with one value (and one second value) per region. */
    public static native void jniSetWQParameterValuesReal(int paramId, int n, double[] values, double[] secondValues,
            RIDizavaResult result);

    /** Sets a real parameter for one region. */
    public static native void jniSetWQParameterValuesRealSingleRegion(int paramId, int regionId, double value,
            double secondValue, RIDizavaResult result);

    /** Sets an integer parameter with one value per region. */
    public static native void jniSetWQParameterValuesInteger(int paramId, int n, int[] values, RIDizavaResult result);

    /** Returns the number of pathway outputs. */
    public static native int jniGetNumberWQPathways(RIDizavaResult result);

    /** Returns the number of derived-variable outputs. */
    public static native int jniGetNumberWQDerivedVars(RIDizavaResult result);

    /** Returns the name of a pathway output. */
    public static native String jniGetPathwayName(int pathwayIdx, int bufferLength, RIDizavaResult result);

    /** Returns the name of a derived-variable output. */
    public static native String jniGetDerivedVarName(int derivedIdx, int bufferLength, RIDizavaResult result);

    /** Returns the units of a pathway output. */
    public static native String jniGetPathwayUnits(int pathwayIdx, int bufferLength, RIDizavaResult result);

    /** Returns the units of a derived-variable output. */
    public static native String jniGetDerivedVarUnits(int derivedIdx, int bufferLength, RIDizavaResult result);

    /** Hands the light-field parameters to the NSM1 library. */
    public static native void jniSetLightFieldParams(RIDizavaResult result);

    // Meteorological stations

    /** Creates the meteorological stations with their ids. */
    public static native void jniSetMetStationIds(int n, int[] stationIds, RIDizavaResult result);

    /** Sets the name of a meteorological station. */
    public static native void jniSetMetStationName(int msId, String name, int nChars, RIDizavaResult result);

    /** Assigns a meteorological station to a subdomain. */
    public static native void jniSetWQSubdomainMetStation(int sdId, int msId, RIDizavaResult result);

    /** Sets a constant value of a station variable (codes 1 to 6). */
    public static native void jniSetMetDataConstant(int msId, int varCode, double value, RIDizavaResult result);

    /** Sets a time series of a station variable (codes 1 to 6). */
    public static native void jniSetMetDataTimeSeries(int msId, int varCode, int n, double[] values, int dataType,
            RIDizavaResult result);

    // Initial conditions and boundary concentrations

    /** Sets the initial-condition interpolation method for reaches (1) or reservoirs (2). */
    public static native void jniSetICInterpMethod(int sdType, int method, RIDizavaResult result);

    /** Sets a reservoir's initial profile of a constituent over elevation or depth. */
    public static native void jniSetICReservoir(int sdId, int constituentId, int nPoints, double[] elevOrDepth,
            double[] values, boolean byDepth, RIDizavaResult result);

    /** Sets a constituent's initial values along all reaches from values at their boundaries. */
    public static native void jniSetICReaches(int constituentId, int n, int[] boundaryIds, double[] values,
            RIDizavaResult result);

    /** Sets a uniform initial value of a constituent in one subdomain. */
    public static native void jniSetICReach(int sdId, int constituentId, double value, RIDizavaResult result);

    /** Sets the initial value of a constituent at a junction. */
    public static native void jniSetICJunction(int jId, int constituentId, double value, RIDizavaResult result);

    /** Sets a constant boundary concentration. */
    public static native void jniSetBoundaryConcConstant(int bId, int constituentId, double value,
            RIDizavaResult result);

    /** Takes a boundary concentration from the junction (1) or the receiving water (2). */
    public static native void jniSetBoundaryConcAmbient(int bId, int constituentId, int ambientOption,
            RIDizavaResult result);

    /** Sets a time series of a boundary concentration. */
    public static native void jniSetBoundaryConcTS(int bId, int constituentId, int n, double[] values, int dataType,
            RIDizavaResult result);

    // Reservoir mixing, entrainment and reach dispersion settings

    /** Selects a reservoir's vertical diffusion method (1 stability, 2 wind, 3 Munk and Anderson). */
    public static native void jniSetResVertMixingMethod(int sdId, int method, RIDizavaResult result);

    /** Sets the stability-method diffusion parameters. */
    public static native void jniSetDispersionStabilityParameters(int sdId, double ecrit, double a1, double a3,
            RIDizavaResult result);

    /** Sets the wind-method diffusion parameters. */
    public static native void jniSetDispersionWindParameters(int sdId, double dzMin, double a1, double az,
            double dzMax, RIDizavaResult result);

    /** Sets the Munk and Anderson diffusion parameters. */
    public static native void jniSetDispersionMAParameters(int sdId, double a, double b, double c, double dzMin,
            RIDizavaResult result);

    /** Switches entrainment on for a reservoir inflow boundary and sets its parameters. */
    public static native void jniSetResEntrainment(int bId, double initMixingRatio, double entrainmentCoef,
            double streamSlope, double halfAngleDeg, RIDizavaResult result);

    /** Sets a reservoir's maximum inflow envelope height. */
    public static native void jniSetResMaxInflowEnvelopeHeight(int sdId, double height, RIDizavaResult result);

    /** Sets a reservoir's maximum outflow envelope height. */
    public static native void jniSetResMaxOutflowEnvelopeHeight(int sdId, double height, RIDizavaResult result);

    /** Sets a reservoir's mixed-layer tolerance. */
    public static native void jniSetResMixLayerTolerance(int sdId, double tolerance, RIDizavaResult result);

    /** Sets a reach's dispersion coefficients at its upstream and downstream ends. */
    public static native void jniSetReachDispersionCoefs(int sdId, double upstreamCoef, double downstreamCoef,
            RIDizavaResult result);

    // Mass injections

    /** Creates the mass injections with their ids, discarding earlier ones. */
    public static native void jniSetMassInjectionIds(int n, int[] injectionIds, RIDizavaResult result);

    /** Places an injection in a reach, spread evenly or into one cell. */
    public static native void jniSetMIGeometryReach(int miId, int sdId, boolean evenly, int cell,
            RIDizavaResult result);

    /** Places an injection in a reservoir at a depth or an elevation. */
    public static native void jniSetMIGeometryReservoir(int miId, int sdId, boolean byDepth, double depthOrElevation,
            RIDizavaResult result);

    /** Places an injection in a junction. */
    public static native void jniSetMIGeometryJnct(int miId, int jId, RIDizavaResult result);

    /** Lists the constituents an injection carries, discarding earlier loads. */
    public static native void jniSetMassInjectionConstitIds(int miId, int n, int[] constituentIds,
            RIDizavaResult result);

    /** Sets a constant load of a constituent of an injection. */
    public static native void jniSetMIConcConstant(int miId, int constituentId, double value, RIDizavaResult result);

    /** Sets a load time series of a constituent of an injection. */
    public static native void jniSetMIConcTS(int miId, int constituentId, int n, double[] values, int dataType,
            RIDizavaResult result);

    /** Links the injections to the subdomains and junctions that hold them. */
    public static native void jniInitializeMassInjections(RIDizavaResult result);
}
