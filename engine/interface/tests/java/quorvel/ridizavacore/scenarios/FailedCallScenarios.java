package quorvel.ridizavacore.scenarios;

import static quorvel.ridizavacore.RIDizavaAdapter.*;

import java.nio.file.Path;
import java.util.Arrays;
import java.util.LinkedHashMap;
import java.util.Map;

import orvanta.example.RiverNetwork;
import quorvel.ridizavacore.RIDizavaResult;

/**
 * Calls that fail must leave the model as it was: right after each failed call the getters show the
 * model unchanged, and the run that follows ends where the same run without the failed call ends.
 * Each row names a model (the river network of the example, or the lake with a control device), the
 * calls that succeed before it in both runs (none for most rows), the failing call and words its
 * failure text must hold (the export's name and the offending value, or the engine's own text where it
 * has one).
 */
final class FailedCallScenarios {
    private FailedCallScenarios() {}

    private record Row(String model, NetworkScenarios.Call before, NetworkScenarios.Call call, String... textParts) {
        Row(String model, NetworkScenarios.Call call, String... textParts) {
            this(model, r -> {}, call, textParts);
        }
    }

    private static final double NAN = Double.NaN, INF = Double.POSITIVE_INFINITY;

    private static Map<String, Row> rows() {
        Map<String, Row> rows = new LinkedHashMap<>();
        // Constituents: an id without a description, none at all, an id twice.
        rows.put("constituents_undescribed", new Row("river", r -> jniSetWQConstituentInfo(2, new int[] {301, 700}, r),
                "700"));
        rows.put("constituents_none", new Row("river", r -> jniSetWQConstituentInfo(0, new int[0], r),
                "jniSetWQConstituentInfo"));
        rows.put("constituents_twice", new Row("river", r -> jniSetWQConstituentInfo(2, new int[] {301, 301}, r),
                "jniSetWQConstituentInfo", "301"));
        // A list every module describes, but whose general-constituent module finds no constituent for
        // one of its state variables: the modules it loaded on the way are set up as before.
        rows.put("constituents_module_refuses", new Row("lake",
                r -> jniSetWQConstituentInfo(3, new int[] {304, 113, 301}, r), "ZODI.dll"));
        // The host points the temperature parameter file into a folder without modules, then gives a
        // list whose module cannot be loaded from there: the previous list's modules are set up again
        // from where they were set up, and the path stays as the host gave it.
        rows.put("constituents_modules_moved", new Row("lake", r -> {
            String moved = "/nonexistent-modules/params/Temperature_Params.txt";
            NetworkScenarios.ok("temperature path", x -> jniSetParamFilePath("Temperature", 11, moved, moved.length(), x));
            jniSetWQConstituentInfo(1, new int[] {301}, r);
        }, "ZODI.dll"));
        // A second jniInit starts the model's layer and region counts over while the network stays: a
        // list that fails then sets the previous modules up again for the layers they had.
        rows.put("constituents_after_init", new Row("lake",
                r -> NetworkScenarios.ok("second init", x -> jniInit(2, x)),
                r -> jniSetWQConstituentInfo(3, new int[] {304, 113, 301}, r), "ZODI.dll"));
        rows.put("run_window_steps", new Row("lake", r -> jniSetRunTimeInfo("2026-06-01, 00:00", "2026-06-03, 00:00",
                900.0, 3600.0, r), "Water quality time step > hydro time step"));
        rows.put("ambient_option", new Row("river", r -> jniSetBoundaryConcAmbient(100, 301, 3, r),
                "Ambient WQ option not recognized for boundary"));
        rows.put("reach_hydro_dry", new Row("river", r -> jniUpdateReachHydro(RiverNetwork.REACH_B, 5,
                new double[] {1, -2, 1e300, 1, 1}, new double[] {10, 10, 10, 10, 10}, new double[] {5, 5, 5, 5, 5}, 2,
                r), "Reach B"));
        rows.put("tables_interpolation", new Row("lake", r -> jniSetResElevStorArea(ReservoirScenarios.LAKE, 2,
                new double[][] {{100, 0}, {108, 400000}}, 2, new double[][] {{100, 5}, {108, 5}}, 3, r),
                "interpolation method not recognized"));
        rows.put("gates_upper", new Row("lake", r -> jniSetShastaTCDInfo(ReservoirScenarios.LAKE, 0,
                new int[] {0, 0, 1, 1}, new int[] {0, 1, 2}, new int[] {0, 1, 2}, new int[] {2, 2, 7}, r),
                "Upper Gate point index 7"));
        // Non-finite reals where the quantity has no meaning for them.
        rows.put("parameter_nan", new Row("lake", r -> jniSetWQParameterValuesReal(12, 1, new double[] {NAN},
                new double[] {1.0}, r), "jniSetWQParameterValuesReal", "NaN"));
        rows.put("parameter_theta_infinite", new Row("lake", r -> jniSetWQParameterValuesReal(12, 1,
                new double[] {0.5}, new double[] {-INF}, r), "jniSetWQParameterValuesReal", "-Infinity"));
        rows.put("parameter_one_region_nan", new Row("lake", r -> jniSetWQParameterValuesRealSingleRegion(12, 1, NAN,
                1.0, r), "jniSetWQParameterValuesRealSingleRegion", "NaN"));
        rows.put("parameter_1002_infinite", new Row("lake", r -> jniSetWQParameterValuesReal(1002, 1,
                new double[] {INF}, new double[] {0}, r), "jniSetWQParameterValuesReal", "Infinity"));
        rows.put("parameter_1002_one_region", new Row("lake", r -> jniSetWQParameterValuesRealSingleRegion(1002, 1,
                INF, 0, r), "jniSetWQParameterValuesRealSingleRegion", "Infinity"));
        rows.put("boundary_constant_nan", new Row("river", r -> jniSetBoundaryConcConstant(100, 301, NAN, r),
                "jniSetBoundaryConcConstant", "NaN"));
        rows.put("boundary_series_infinite", new Row("river", r -> jniSetBoundaryConcTS(100, 301, 97,
                filled(97, INF), 2, r), "jniSetBoundaryConcTS", "Infinity"));
        rows.put("injection_load_nan", new Row("river", r -> jniSetMIConcConstant(50, 301, NAN, r),
                "jniSetMIConcConstant", "NaN"));
        rows.put("met_constant_nan", new Row("lake", r -> jniSetMetDataConstant(5, 2, NAN, r),
                "jniSetMetDataConstant", "NaN"));
        rows.put("override_nan", new Row("river", r -> jniSetWQConstituentValAll(301, NAN, r),
                "jniSetWQConstituentValAll", "NaN"));
        rows.put("device_flows_nan", new Row("lake", r -> jniComputeTCDFlows(ReservoirScenarios.LAKE, 0, 301, 3,
                new double[] {0.5, 0.5, 0.5}, new double[] {5, 5, 5}, NAN, 5.0, r), "jniComputeTCDFlows", "NaN"));
        // Ids the model does not hold: the text names the export and the id.
        rows.put("unknown_subdomain", new Row("river", r -> jniSetSubDomainName(99, "x", 1, r),
                "jniSetSubDomainName", "99"));
        rows.put("unknown_boundary", new Row("river", r -> jniUpdateBoundaryFlow(77, 1, 2, r),
                "jniUpdateBoundaryFlow", "77"));
        rows.put("unknown_constituent", new Row("river", r -> jniSetICReach(1, 42, 1.0, r), "jniSetICReach", "42"));
        rows.put("unknown_station", new Row("lake", r -> jniSetWQSubdomainMetStation(3, 99, r),
                "jniSetWQSubdomainMetStation", "99"));
        rows.put("unknown_injection", new Row("river", r -> jniSetMIGeometryJnct(99, 2, r),
                "jniSetMIGeometryJnct", "99"));
        return rows;
    }

    private static double[] filled(int n, double value) {
        double[] a = new double[n];
        Arrays.fill(a, value);
        return a;
    }

    private static void build(String model, String kineticsRoot) {
        if (model.equals("river")) RiverNetwork.build(kineticsRoot, 1);
        else ReservoirScenarios.build(kineticsRoot);
    }

    private static void run(String model) {
        if (model.equals("river")) {
            RiverNetwork.run(0, 2);
            return;
        }
        for (int s = 0; s < 4; s++) {
            int ss = s;
            NetworkScenarios.ok("step " + s, r -> jniComputeStep(0, ss, r));
        }
        ReservoirScenarios.hydro(3);
        for (int s = 0; s < 4; s++) {
            int ss = s;
            NetworkScenarios.ok("step 1." + s, r -> jniComputeStep(1, ss, r));
        }
    }

    /** What the getters show of a model: every value the model's queries hand back. */
    static String snapshot(String model) {
        RIDizavaResult r = new RIDizavaResult();
        StringBuilder text = new StringBuilder();
        int[] subdomains = model.equals("river") ? new int[] {RiverNetwork.REACH_A, RiverNetwork.REACH_B}
                : new int[] {ReservoirScenarios.LAKE};
        int[] constituents = model.equals("river") ? new int[] {301} : new int[] {1, 301};
        for (int sd : subdomains) {
            for (int c : constituents) {
                text.append(Arrays.toString(jniGetWQConstituentVal(sd, c, 2, 4, r))).append(r.id).append(';');
                text.append(Arrays.toString(jniGetWQConstituentVal(sd, c, 1, 4, r))).append(r.id).append(';');
            }
            for (int type = -9; type <= -1; type++)
                for (int which = 1; which <= 2; which++)
                    text.append(Arrays.toString(jniGetHydroVal(sd, type, which, type <= -8 ? 1 : 4, r)))
                            .append(r.id).append(';');
        }
        text.append(jniGetNumberWQPathways(r)).append(';').append(jniGetNumberWQDerivedVars(r)).append(';');
        if (model.equals("lake")) {
            int lake = ReservoirScenarios.LAKE;
            text.append(jniGetNumTCDInletLevels(lake, 0, r)).append(r.id).append(';');
            text.append(Arrays.toString(jniGetTCDInletElevs(lake, 0, 3, r))).append(r.id).append(';');
            text.append(Arrays.toString(jniGetWQConstituentValOutlets(lake, 301, 2, r))).append(r.id).append(';');
            text.append(jniGetWQConstituentValFlowElev(lake, 1, 3.0, 103.0, r)).append(r.id).append(';');
        } else {
            text.append(jniGetWQConstituentValAtJnct(RiverNetwork.J2, 301, r)).append(r.id).append(';');
            text.append(jniGetWQConstituentValAtReachEnd(RiverNetwork.REACH_B, 301, r)).append(r.id).append(';');
        }
        return text.toString();
    }

    /** A valid call that reads what the failed call may have spoiled: the lake's device split. */
    private static String afterwards(String model) {
        if (!model.equals("lake")) return "";
        RIDizavaResult r = new RIDizavaResult();
        double[] split = jniComputeTCDFlows(ReservoirScenarios.LAKE, 0, 301, 3, new double[] {0.5, 0.5, 0.5},
                new double[] {5, 5, 5}, 6.0, ReservoirScenarios.SALT, r);
        Check.equal(0, r.id, "device split after the failed call (" + r.message + ")");
        return Arrays.toString(split);
    }

    /** argument: "row|kinetics root". */
    static void leavesTheModel(Path dir, String argument) throws Exception {
        String[] parts = argument.split("\\|");
        Row row = rows().get(parts[0]);
        Check.isTrue(row != null, "no row " + parts[0]);
        String root = parts[1];

        // The run without the failed call.
        NetworkScenarios.start(dir.resolve("reference.log"), 2);
        build(row.model(), root);
        row.before().run(new RIDizavaResult());
        String built = snapshot(row.model());
        run(row.model());
        String reference = snapshot(row.model()) + afterwards(row.model());
        NetworkScenarios.ok("teardown", r -> jniFinalizeCompute(r));

        // The same run with the failed call after the build.
        NetworkScenarios.start(dir.resolve("compute.log"), 2);
        build(row.model(), root);
        row.before().run(new RIDizavaResult());
        Check.equal(built, snapshot(row.model()), "the model as built");
        RIDizavaResult r = new RIDizavaResult();
        row.call().run(r);
        Check.equal(1, r.id, parts[0] + " fails (" + r.message + ")");
        Check.isTrue(r.message != null && r.message.startsWith("RIDizava error: "), "message: " + r.message);
        for (String part : row.textParts())
            Check.isTrue(r.message.contains(part), "the message names " + part + ": " + r.message);
        Check.equal(built, snapshot(row.model()), "the model right after the failed call");
        run(row.model());
        Check.equal(reference, snapshot(row.model()) + afterwards(row.model()), "the model after the run");
        NetworkScenarios.ok("teardown", x -> jniFinalizeCompute(x));
    }
}
