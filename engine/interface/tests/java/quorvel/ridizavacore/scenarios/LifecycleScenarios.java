package quorvel.ridizavacore.scenarios;

import static quorvel.ridizavacore.RIDizavaAdapter.*;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;

import quorvel.ridizavacore.RIDizavaResult;

/** The engine's life from Java: log, initialisation, run settings, run window, teardown. */
final class LifecycleScenarios {
    private LifecycleScenarios() {}

    private static RIDizavaResult fresh(String message) {
        RIDizavaResult r = new RIDizavaResult();
        r.message = message;
        return r;
    }

    private static void open(Path log, int units) {
        RIDizavaResult r = fresh("before");
        jniSetLogFilename(log.toString(), log.toString().length(), r);
        Check.succeeded(r, "before", "jniSetLogFilename");
        jniInit(units, r);
        Check.succeeded(r, "before", "jniInit");
    }

    private static void finish() {
        RIDizavaResult r = fresh("before");
        jniFinalizeCompute(r);
        Check.succeeded(r, "before", "jniFinalizeCompute");
    }

    /** Drives every lifecycle and run-setting call; the log must equal the golden file byte for byte. */
    static void goldenLog(Path dir, String golden) throws Exception {
        Path log = dir.resolve("compute.log");
        open(log, 1);
        RIDizavaResult r = fresh("kept");

        jniSetRunTimeInfo("2000-01-01, 00:00", "2000-01-02, 00:00", 3600.0, 900.0, r);
        Check.succeeded(r, "kept", "run window");
        jniSetRunTimeInfo("2000-01-01, 00:00", "2000-01-01, 06:30", 3600.0, 1600.5, r);
        Check.succeeded(r, "kept", "run window with fractional counts");
        jniSetFlowComputeType(1, r);
        jniSetFlowComputeType(5, r);
        jniSetNumThreads(1, r);
        Check.succeeded(r, "kept", "settings");
        jniSetSolutionOrder(2, r);
        Check.succeeded(r, "kept", "solution order 2");
        jniSetSolutionOrder(3, r);
        Check.failed(r, "RIDizava error: Solution scheme order not recognized", "solution order 3");
        r = fresh("kept");
        jniSetConservationType(1, r);
        Check.succeeded(r, "kept", "conservation type 1");
        jniSetConservationType(9, r);
        Check.failed(r, "RIDizava error: Mass or concentration conservation type not recognized", "conservation 9");
        r = fresh("kept");
        jniSetResThermalMixing(false, r);
        Check.succeeded(r, "kept", "thermal mixing");
        String version = jniGetVersionNum(r);
        Check.equal("1.16.0" + " ".repeat(26), version, "version text");
        Check.succeeded(r, "kept", "version");
        jniSetRunTimeInfo("2000-01-01, 00:00", "2000-01-01, 12:00", 900.0, 901.0, r);
        Check.failed(r, "RIDizava error: Water quality time step > hydro time step", "wq step > hydro step");
        jniSetRunTimeInfo("2000-13-01, 00:00", "2000-01-01, 12:00", 900.0, 900.0, r);
        Check.failed(r, "RIDizava error: Start time \"2000-13-01, 00:00\" is not a date-time text (YYYY-MM-DD, hh:mm)",
                "bad start date");
        finish();

        Check.sameBytes(golden, log);
    }

    /** How outcomes reach the result object. */
    static void resultProtocol(Path dir, String unused) throws Exception {
        // A log that cannot be opened: the message names the path and the status.
        Path missing = dir.resolve("no-such-dir").resolve("x.log");
        RIDizavaResult r = fresh("before");
        jniSetLogFilename(missing.toString(), 1000, r);
        jniInit(2, r);
        Check.failed(r, "RIDizava error: Opening log file " + missing + ", Iostat: 2", "unopenable log");

        // A success afterwards sets id 0 and leaves the earlier message alone.
        Path log = dir.resolve("compute.log");
        jniSetLogFilename(log.toString(), log.toString().length(), r);
        jniInit(1, r);
        Check.succeeded(r, "RIDizava error: Opening log file " + missing + ", Iostat: 2", "success after failure");

        // A null result object and null strings are survived.
        jniSetSolutionOrder(1, null);
        jniSetLogFilename(null, 10, r);
        Check.equal(0, r.id, "null file name");
        jniSetRunTimeInfo(null, null, 1.0, 1.0, r);
        Check.failed(r, "RIDizava error: Start time \"\" is not a date-time text (YYYY-MM-DD, hh:mm)", "null dates");

        // The name is cut at its count; a count beyond the text stops at its end.
        jniSetLogFilename(log.toString() + "-ignored", log.toString().length(), r);
        jniInit(1, r);
        Check.equal(0, r.id, "log name cut at its count");
        Check.isTrue(Files.exists(log), "log opened under the cut name");
        Check.isTrue(!Files.exists(Path.of(log + "-ignored")), "nothing past the count is used");
        finish();
    }

    /** Invalid run windows fail with clear texts; a valid one afterwards still works. */
    static void runWindowChecks(Path dir, String unused) throws Exception {
        open(dir.resolve("compute.log"), 2);
        String prefix = "RIDizava error: ";
        String start = "2000-01-01, 00:00", end = "2000-01-02, 00:00";
        Object[][] cases = {
            {"2000-01-01", end, 3600.0, 900.0, "Start time \"2000-01-01\" is not a date-time text (YYYY-MM-DD, hh:mm)"},
            {start, "2000-02-30, 00:00", 3600.0, 900.0, "End time \"2000-02-30, 00:00\" is not a date-time text (YYYY-MM-DD, hh:mm)"},
            {end, start, 3600.0, 900.0, "End time is before start time"},
            {start, end, 0.0, 900.0, "Hydro time step must be a positive number of seconds"},
            {start, end, -3600.0, 900.0, "Hydro time step must be a positive number of seconds"},
            {start, end, Double.NaN, 900.0, "Hydro time step must be a positive number of seconds"},
            {start, end, 3600.0, 0.0, "Water quality time step must be a positive number of seconds"},
            {start, end, 3600.0, Double.POSITIVE_INFINITY, "Water quality time step must be a positive number of seconds"},
            {start, end, 3600.0, 1e-300, "Too many time steps in the simulation time window"},
            {"2000-01-01, 00:00", "2000-01-01, 00:00", 899.9999995, 900.0, null},
            {start, end, 3600.0, 3600.0, null},
        };
        for (Object[] c : cases) {
            RIDizavaResult r = fresh("x");
            jniSetRunTimeInfo((String) c[0], (String) c[1], (Double) c[2], (Double) c[3], r);
            if (c[4] == null) Check.succeeded(r, "x", "window " + Arrays.toString(c));
            else Check.failed(r, prefix + c[4], "window " + Arrays.toString(c));
        }
        finish();
    }

    /** Init, set up, finalise, and a second run in the same JVM. */
    static void secondRun(Path dir, String unused) throws Exception {
        for (int run = 1; run <= 2; run++) {
            Path log = dir.resolve("run" + run + ".log");
            open(log, run);
            RIDizavaResult r = fresh("x");
            jniSetRunTimeInfo("2001-03-01, 00:00", "2001-03-02, 00:00", 3600.0, 3600.0, r);
            Check.succeeded(r, "x", "run window of run " + run);
            finish();
            String text = Files.readString(log);
            Check.isTrue(text.startsWith("Water Quality Fortran Engine Compute Log\n"), "banner of run " + run);
            Check.isTrue(text.contains(run == 1 ? "Using units system: English\n" : "Using units system: Metric\n"),
                    "units of run " + run);
            Check.isTrue(text.endsWith(" \nFinalizing compute\n"), "end of run " + run);
        }
    }

    /** Calls before the log is opened and after teardown write nothing and do no harm. */
    static void outOfOrderCalls(Path dir, String unused) throws Exception {
        RIDizavaResult r = fresh("x");
        jniSetFlowComputeType(1, r);
        jniSetSolutionOrder(7, r);
        Check.failed(r, "RIDizava error: Solution scheme order not recognized", "before init");
        jniFinalizeCompute(r);
        Check.failed(r, "RIDizava error: Engine not initialized: call jniInit first", "teardown before init");

        Path log = dir.resolve("compute.log");
        open(log, 1);
        finish();
        long size = Files.size(log);
        jniSetNumThreads(2, r);
        jniSetRunTimeInfo("2000-01-01, 00:00", "2000-01-02, 00:00", 3600.0, 900.0, r);
        Check.equal(0, r.id, "run window after teardown");
        r = fresh("x");
        jniFinalizeCompute(r);
        Check.failed(r, "RIDizava error: Engine not initialized: call jniInit first", "a second teardown");
        RIDizavaResult g = fresh("x");
        Check.equal(-9999.0, jniGetWQConstituentValAtReach(1, 1, g), "a getter after teardown");
        Check.failed(g, "RIDizava error: Engine not initialized: call jniInit first", "a getter after teardown");
        Check.equal(size, Files.size(log), "nothing written after teardown");
    }
}
