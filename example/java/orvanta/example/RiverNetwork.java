package orvanta.example;

import static quorvel.ridizavacore.RIDizavaAdapter.*;

import java.util.Arrays;

import quorvel.ridizavacore.RIDizavaResult;

/**
 * A small river network driven through the engine, the way the Java application drives it:
 *
 *   inflow Q0, C0 -> J0 -> reach A (4 cells) -> J2 (+ local inflow Q1, C1) -> reach B (4 cells, a load
 *   injected into its third cell) -> J4 -> out
 *
 * Junctions have ids 0, 2 and 4 and reaches 1 and 3, so the engine computes the network from upstream.
 * Boundaries link the elements on either side of a junction: local inflows (type 9), the reaches'
 * inflow faces (type 1, no flow of their own) and their outflow faces (type 3). The water carries a
 * conservative tracer (salinity, constituent 301).
 */
public final class RiverNetwork {
    public static final double Q0 = 1.0, Q1 = 0.5, C0 = 10.0, C1 = 4.0, LOAD = 3.0;
    public static final double AREA = 10.0, WIDTH = 5.0, CELL = 100.0;
    public static final int SALINITY = 301, REACH_A = 1, REACH_B = 3, J2 = 2, OUTFLOW = 105;
    public static final int SUBSTEPS = 4;

    /** Thrown when the engine refuses a call; carries the engine's message. */
    public static final class EngineFailure extends RuntimeException {
        private static final long serialVersionUID = 1L;

        EngineFailure(String call, String message) {
            super(call + " failed: " + message);
        }
    }

    interface Call {
        void run(RIDizavaResult r);
    }

    private static void ok(String what, Call call) {
        RIDizavaResult r = new RIDizavaResult();
        call.run(r);
        if (r.id != 0) throw new EngineFailure(what, r.message);
    }

    private static int[] faces(int... list) {
        int[] row = new int[12];
        Arrays.fill(row, Integer.MAX_VALUE);
        System.arraycopy(list, 0, row, 0, list.length);
        return row;
    }

    /** A reach of 4 cells: internal faces 0..2, inflow face 3, outflow face 4. */
    private static void reachGeometry(int id, int inflowBc, int outflowBc) {
        int[][] faceCells = {{0, 1}, {1, 2}, {2, 3}, {-1, 0}, {3, -1}};
        int[][] cellFaces = {faces(3, 0), faces(0, 1), faces(1, 2), faces(2, 4)};
        ok("geometry " + id, r -> jniSetSubDomainGeo(id, 1, 4, 5, 3, faceCells, cellFaces,
                new int[] {inflowBc, outflowBc}, new double[] {CELL, CELL, CELL, CELL}, r));
    }

    private static void reachHydro(int id, double q, int dataType) {
        double[] flows = {q, q, q, q, q};
        double[] areas = {AREA, AREA, AREA, AREA, AREA};
        double[] widths = {WIDTH, WIDTH, WIDTH, WIDTH, WIDTH};
        ok("hydro " + id, r -> jniUpdateReachHydro(id, 5, flows, areas, widths, dataType, r));
    }

    private static void boundaryFlows(int dataType) {
        double[][] flows = {{100, Q0}, {101, 0}, {102, Q0}, {103, Q1}, {104, 0}, {105, Q0 + Q1}};
        for (double[] f : flows) ok("flow " + (int) f[0], r -> jniUpdateBoundaryFlow((int) f[0], f[1], dataType, r));
    }

    /** Hydro levels of hydrologic step h: both levels at the start, a shifted new level later. */
    private static void hydroLevels(int h) {
        for (int dataType : h == 0 ? new int[] {1, 2} : new int[] {3}) {
            reachHydro(REACH_A, Q0, dataType);
            reachHydro(REACH_B, Q0 + Q1, dataType);
            boundaryFlows(dataType);
        }
    }

    /**
     * Builds the network for a day with hourly hydrologic steps and 15-minute water-quality steps.
     * kineticsRoot holds params/ with the modules' description files and lib/ with the modules.
     */
    public static void build(String kineticsRoot, int flowType) {
        ok("run window", r -> jniSetRunTimeInfo("2026-06-01, 00:00", "2026-06-02, 00:00", 3600.0, 900.0, r));
        ok("flow type", r -> jniSetFlowComputeType(flowType, r));
        ok("order", r -> jniSetSolutionOrder(1, r));
        ok("conservation", r -> jniSetConservationType(1, r));
        ok("subdomains", r -> jniSetWQSubdomainIds(2, new int[] {REACH_A, REACH_B}, r));
        ok("name A", r -> jniSetSubDomainName(REACH_A, "Reach A", 7, r));
        ok("name B", r -> jniSetSubDomainName(REACH_B, "Reach B", 7, r));
        reachGeometry(REACH_A, 101, 102);
        reachGeometry(REACH_B, 104, 105);
        ok("junctions", r -> jniSetWQSubdomainJunctionIds(3, new int[] {0, J2, 4}, r));
        ok("boundaries", r -> jniSetWQSubdomainBoundaryIds(6, new int[] {100, 101, 102, 103, 104, 105}, r));
        int[][] links = {{100, 9, -1, REACH_A}, {101, 1, -1, REACH_A}, {102, 3, REACH_A, REACH_B},
                {103, 9, -1, REACH_B}, {104, 1, -1, REACH_B}, {105, 3, REACH_B, -1}};
        for (int[] l : links) ok("boundary " + l[0], r -> jniSetSubDomainBoundary(l[0], l[1], new int[] {l[2], l[3]}, r));
        ok("J0", r -> jniSetSubDomainJunction(0, 2, new int[] {100, 101}, r));
        ok("J2", r -> jniSetSubDomainJunction(J2, 3, new int[] {102, 103, 104}, r));
        ok("J4", r -> jniSetSubDomainJunction(4, 1, new int[] {OUTFLOW}, r));
        ok("regions", r -> jniSetWQRegionIds(1, new int[] {1}, r));
        ok("region A", r -> jniSetWQSubdomainRegion(REACH_A, 1, r));
        ok("region B", r -> jniSetWQSubdomainRegion(REACH_B, 1, r));
        String[][] libraries = {{"Temperature", "Temperature_Params.txt"}, {"NSM1", "NSM1_Params.txt"},
                {"General Constituent Simulation Module", "GC_Params.txt"}};
        for (String[] lib : libraries) {
            String path = kineticsRoot + "/params/" + lib[1];
            ok("path of " + lib[0], r -> jniSetParamFilePath(lib[0], lib[0].length(), path, path.length(), r));
        }
        ok("pathways", r -> jniSetPathwaysGC(true, r));
        ok("constituents", r -> jniSetWQConstituentInfo(1, new int[] {SALINITY}, r));
        ok("inflow quality", r -> jniSetBoundaryConcConstant(100, SALINITY, C0, r));
        ok("local quality", r -> jniSetBoundaryConcConstant(103, SALINITY, C1, r));
        ok("injections", r -> jniSetMassInjectionIds(1, new int[] {50}, r));
        ok("injection place", r -> jniSetMIGeometryReach(50, REACH_B, false, 2, r));
        ok("injected", r -> jniSetMassInjectionConstitIds(50, 1, new int[] {SALINITY}, r));
        ok("load", r -> jniSetMIConcConstant(50, SALINITY, LOAD, r));
        ok("link injections", r -> jniInitializeMassInjections(r));
        ok("finalize", r -> jniFinalizeInitialization(r));
        hydroLevels(0);
        ok("initial volumes", r -> jniSetInitialCellVolumes(r));
    }

    /** Runs hydrologic steps [from, to), each in SUBSTEPS water-quality steps. */
    public static void run(int from, int to) {
        for (int h = from; h < to; h++) {
            if (h > 0) hydroLevels(h);
            for (int s = 0; s < SUBSTEPS; s++) {
                int hh = h, ss = s;
                ok("step " + h + "." + s, r -> jniComputeStep(hh, ss, r));
            }
        }
    }

    /** The tracer in the 4 cells of a reach at the end of the last step. */
    public static double[] cells(int reach) {
        RIDizavaResult r = new RIDizavaResult();
        double[] v = jniGetWQConstituentVal(reach, SALINITY, 2, 4, r);
        if (r.id != 0) throw new EngineFailure("cells of " + reach, r.message);
        return v;
    }

    private RiverNetwork() {}
}
