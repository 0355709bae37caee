package quorvel.ridizavacore.scenarios;

import static quorvel.ridizavacore.RIDizavaAdapter.*;

import java.nio.file.Path;
import java.util.Arrays;

import quorvel.ridizavacore.RIDizavaResult;

/**
 * A well-mixed lake below a junction, with one parent outlet of two children and a control device of
 * three inlet levels serving the second child. Every result query reads it back: a uniformly mixed
 * lake gives the same concentration at every layer, outlet child, inlet level and withdrawal.
 *
 *   inflow (type 9) -> junction 2 -> lake 3 (4 layers of 2 m over a 1 ha prism, bottom 100 m)
 *   -> release (type 4) through children at 101 m and 105 m; inlets at 101, 103 and 105 m
 */
public final class ReservoirScenarios {
    private ReservoirScenarios() {}

    public static final double Q = 10.0, STORAGE = 70000.0, SALT = 5.0, TEMPERATURE = 20.0;
    public static final int LAKE = 3;

    static void ok(String what, NetworkScenarios.Call call) {
        NetworkScenarios.ok(what, call);
    }

    public static void build(String root) {
        build(root, true);
    }

    /** The lake, with its temperature and tracer or (modules false) with no constituents at all. */
    public static void build(String root, boolean modules) {
        ok("run window", r -> jniSetRunTimeInfo("2026-06-01, 00:00", "2026-06-02, 00:00", 3600.0, 900.0, r));
        ok("flow type", r -> jniSetFlowComputeType(1, r));
        ok("subdomains", r -> jniSetWQSubdomainIds(1, new int[] {LAKE}, r));
        ok("name", r -> jniSetSubDomainName(LAKE, "Lake", 4, r));
        int end = Integer.MAX_VALUE;
        int[][] faceCells = {{0, 1}, {1, 2}, {2, 3}, {-1, 3}, {3, -1}};
        int[][] cellFaces = {NetworkScenarios.faces(0), NetworkScenarios.faces(0, 1), NetworkScenarios.faces(1, 2),
                NetworkScenarios.faces(2, 3, 4)};
        ok("geometry", r -> jniSetSubDomainGeo(LAKE, 2, 4, 5, 3, faceCells, cellFaces, new int[] {201, 202},
                new double[] {2, 2, 2, 2}, r));
        ok("tables", r -> jniSetResElevStorArea(LAKE, 2, new double[][] {{100, 0}, {108, 80000}}, 2,
                new double[][] {{100, 1}, {108, 1}}, 1, r));
        ok("parent outlets", r -> jniSetNumResParentOutletElems(LAKE, 1, r));
        ok("children", r -> jniSetResOutletData(LAKE, 0, 2, new double[] {101, 105}, new double[] {10, 10}, r));
        ok("devices", r -> jniSetNumResTCDs(LAKE, 1, r));
        ok("device", r -> jniSetResTCDData(LAKE, 0, new int[] {0, 1}, 3, new double[] {101, 103, 105},
                new boolean[] {false, false, false}, new double[3], new double[3], new double[] {2, 2, 2}, 0, r));
        ok("junction ids", r -> jniSetWQSubdomainJunctionIds(1, new int[] {2}, r));
        ok("junction name", r -> jniSetJunctionName(2, "Confluence", 10, r));
        ok("boundaries", r -> jniSetWQSubdomainBoundaryIds(3, new int[] {200, 201, 202}, r));
        ok("inflow", r -> jniSetSubDomainBoundary(200, 9, new int[] {-1, 2}, r));
        ok("lake inflow", r -> jniSetSubDomainBoundary(201, 11, new int[] {-1, LAKE}, r));
        ok("release", r -> jniSetSubDomainBoundary(202, 4, new int[] {LAKE, -1}, r));
        ok("junction list", r -> jniSetSubDomainJunction(2, 2, new int[] {200, 201}, r));
        ok("outlet boundary", r -> jniSetResOutletBCData(LAKE, 1, new int[] {202}, r));
        ok("regions", r -> jniSetWQRegionIds(1, new int[] {1}, r));
        ok("region", r -> jniSetWQSubdomainRegion(LAKE, 1, r));
        ok("stations", r -> jniSetMetStationIds(1, new int[] {5}, r));
        ok("station", r -> jniSetWQSubdomainMetStation(LAKE, 5, r));
        double[] weather = {1.0, TEMPERATURE, 10.0, 0.0, 0.0, 1.0};
        for (int code = 1; code <= 6; code++) {
            int c = code;
            ok("weather " + code, r -> jniSetMetDataConstant(5, c, weather[c - 1], r));
        }
        if (modules) constituents(root);
        ok("mixing", r -> jniSetResVertMixingMethod(LAKE, 1, r));
        ok("stability", r -> jniSetDispersionStabilityParameters(LAKE, 1e-5, 1.0, 0.5, r));
        ok("injections", r -> jniInitializeMassInjections(r));
        ok("finalize", r -> jniFinalizeInitialization(r));
        for (int dataType : new int[] {1, 2}) hydro(dataType);
        ok("initial volumes", r -> jniSetInitialCellVolumes(r));
    }

    /** Temperature and a tracer, their modules, initial values and inflow quality. */
    private static void constituents(String root) {
        KineticsScenarios.paths(root);
        ok("constituents", r -> jniSetWQConstituentInfo(2, new int[] {1, 301}, r));
        ok("hold the temperature", r -> jniSetWQParameterValuesInteger(20, 1, new int[] {1}, r));
        ok("method", r -> jniSetICInterpMethod(2, 1, r));
        ok("temperature profile", r -> jniSetICReservoir(LAKE, 1, 2, new double[] {100, 108},
                new double[] {TEMPERATURE, TEMPERATURE}, false, r));
        ok("salt profile", r -> jniSetICReservoir(LAKE, 301, 2, new double[] {100, 108}, new double[] {SALT, SALT},
                false, r));
        ok("junction temperature", r -> jniSetICJunction(2, 1, TEMPERATURE, r));
        ok("junction salt", r -> jniSetICJunction(2, 301, SALT, r));
        ok("inflow temperature", r -> jniSetBoundaryConcConstant(200, 1, TEMPERATURE, r));
        ok("inflow salt", r -> jniSetBoundaryConcConstant(200, 301, SALT, r));
    }

    public static void hydro(int dataType) {
        ok("lake hydro", r -> jniUpdateResHydro(LAKE, STORAGE, 0, 0, 2, new double[] {Q, Q}, 2,
                new double[] {4, 6}, 3, new double[] {2, 2, 2}, dataType, r));
        ok("inflow flow", r -> jniUpdateBoundaryFlow(200, Q, dataType, r));
        ok("release flow", r -> jniUpdateBoundaryFlow(202, Q, dataType, r));
    }

    static void allNear(double expected, double[] values, String what) {
        for (int i = 0; i < values.length; i++) ComputeScenarios.near(expected, values[i], what + " " + i);
    }

    /** Every result query of the lake, its outlets and its device. */
    static void wellMixedLake(Path dir, String root) throws Exception {
        NetworkScenarios.start(dir.resolve("compute.log"), 2);
        build(root);
        for (int s = 0; s < 4; s++) {
            int ss = s;
            ok("step " + s, r -> jniComputeStep(0, ss, r));
        }
        RIDizavaResult r = new RIDizavaResult();
        allNear(SALT, jniGetWQConstituentVal(LAKE, 301, 2, 4, r), "layer");
        allNear(SALT, jniGetWQConstituentValOutlets(LAKE, 301, 2, r), "outlet child");
        ComputeScenarios.near(SALT, jniGetWQConstituentValFlowElev(LAKE, 301, 3.0, 103.0, r), "withdrawal");
        Check.equal(0, r.id, "concentration queries (" + r.message + ")");
        Check.equal(3, jniGetNumTCDInletLevels(LAKE, 0, r), "inlet levels");
        Check.equal("[101.0, 103.0, 105.0]", Arrays.toString(jniGetTCDInletElevs(LAKE, 0, 3, r)), "inlet elevations");
        allNear(SALT, jniGetWQConstituentValTCDInlets(LAKE, 301, 0, 3, r), "inlet level");
        Check.equal(0, r.id, "device queries (" + r.message + ")");
        double[] volumes = jniGetHydroVal(LAKE, -1, 2, 4, r);
        Check.equal("[20000.0, 20000.0, 20000.0, 10000.0]", Arrays.toString(volumes), "layer volumes");
        ComputeScenarios.near(107.0, jniGetHydroVal(LAKE, -8, 2, 1, r)[0], "water surface");
        ComputeScenarios.near(10000.0, jniGetHydroVal(LAKE, -9, 2, 1, r)[0], "surface area");
        double in = 0, out = 0;
        for (double v : jniGetHydroVal(LAKE, -3, 2, 4, r)) in += v;
        for (double v : jniGetHydroVal(LAKE, -4, 2, 4, r)) out += v;
        ComputeScenarios.near(Q, in, "inflow over the layers");
        ComputeScenarios.near(Q, Math.abs(out), "outflow over the layers");
        Check.equal(0, r.id, "hydro queries (" + r.message + ")");
        jniGetHydroVal(LAKE, -10, 2, 4, r);
        Check.failed(r, "RIDizava error: Output hydro type not recognized", "unknown hydro code");

        // The device split: the release meets the target with the flows adding up to it.
        r = new RIDizavaResult();
        double[] split = jniComputeTCDFlows(LAKE, 0, 301, 3, new double[] {0.5, 0.5, 0.5}, new double[] {5, 5, 5},
                6.0, SALT, r);
        Check.equal(0, r.id, "device split (" + r.message + ")");
        ComputeScenarios.near(6.0, split[0] + split[1] + split[2], "the split adds up to the release");
        for (double q : split) Check.isTrue(q >= 0.5 - 1e-9 && q <= 5 + 1e-9, "inlet flow within its bounds: " + q);
        ComputeScenarios.near(SALT, jniGetWQConstituentValTCDOptimized(LAKE, 0, r), "optimised release");
        ok("teardown", x -> jniFinalizeCompute(x));
    }

    /**
     * A withdrawal query that fails leaves the lake as it was: the device split afterwards comes out as
     * it does without the query. The slot restored holds the lake as the build left it before its first
     * level (surface elevation 0), so a withdrawal at 107.5 m lies above the surface; a step that fails
     * at the re-declared junction then leaves the lake's levels for the split to read.
     */
    static void failedWithdrawalQuery(Path dir, String root) throws Exception {
        String[] splits = new String[2];
        for (int query = 0; query < 2; query++) {
            NetworkScenarios.start(dir.resolve("compute.log"), 2);
            build(root);
            ok("restore the slot filled by the build", r -> jniRestoreState(0, r));
            RIDizavaResult r = new RIDizavaResult();
            if (query == 1) {
                jniGetWQConstituentValFlowElev(LAKE, 1, 1.0, 107.5, r);
                Check.failed(r, "RIDizava error: Outlet elevation 107.500 is above reservoir surface elevation 0.0000",
                        "withdrawal above the surface");
            }
            ok("junction ids again", x -> jniSetWQSubdomainJunctionIds(2, new int[] {2, 2}, x));
            hydro(3);
            r = new RIDizavaResult();
            jniComputeStep(1, 0, r);
            Check.equal(1, r.id, "a step with the junction not set up");
            r = new RIDizavaResult();
            double[] split = jniComputeTCDFlows(LAKE, 0, 301, 3, new double[] {0.5, 0.5, 0.5}, new double[] {5, 5, 5},
                    6.0, SALT, r);
            splits[query] = r.id + " " + r.message + " " + Arrays.toString(split);
            ok("teardown", x -> jniFinalizeCompute(x));
        }
        Check.equal(splits[0], splits[1], "the device split after a failed withdrawal query");
    }
}
