package quorvel.ridizavacore.scenarios;

import static orvanta.example.RiverNetwork.*;
import static quorvel.ridizavacore.RIDizavaAdapter.*;

import java.nio.file.Files;
import java.nio.file.Path;
import java.time.LocalDateTime;
import java.time.format.DateTimeFormatter;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

import quorvel.ridizavacore.RIDizavaResult;

/**
 * Compute steps on the example's river network (orvanta.example.RiverNetwork). With a conservative
 * tracer and first-order upwind transport its steady state is exact: reach A holds C0, junction J2
 * the flow-weighted mix, reach B the mix upstream of the injection and mix + L / (Q0 + Q1) from the
 * injected cell on.
 */
final class ComputeScenarios {
    private ComputeScenarios() {}

    static void near(double expected, double actual, String what) {
        if (Math.abs(expected - actual) > 1e-9 * Math.max(1.0, Math.abs(expected)))
            throw new AssertionError(what + ": expected " + expected + " but was " + actual);
    }

    /** The steady state through every getter, and the step lines of the compute log. */
    static void steadyState(Path dir, String root) throws Exception {
        for (int flowType : new int[] {1, 2}) {
            Path log = dir.resolve("compute-" + flowType + ".log");
            NetworkScenarios.start(log, 2);
            build(root, flowType);
            run(0, 24);
            double mix = (Q0 * C0 + Q1 * C1) / (Q0 + Q1);
            double loaded = mix + LOAD / (Q0 + Q1);
            double[] a = cells(REACH_A), b = cells(REACH_B);
            for (int k = 0; k < 4; k++) near(C0, a[k], "reach A cell " + k);
            near(mix, b[0], "reach B cell 0");
            near(mix, b[1], "reach B cell 1");
            near(loaded, b[2], "reach B cell 2, the injected one");
            near(loaded, b[3], "reach B cell 3");
            RIDizavaResult r = new RIDizavaResult();
            near(mix, jniGetWQConstituentValAtJnct(J2, SALINITY, r), "junction J2");
            near(loaded, jniGetWQConstituentValAtReachEnd(REACH_B, SALINITY, r), "end of reach B");
            near((2 * mix + 2 * loaded) / 4, jniGetWQConstituentValAtReach(REACH_B, SALINITY, r), "mean of reach B");
            near(loaded, jniGetWQConstituentValAtBoundary(OUTFLOW, SALINITY, r), "outflow of reach B");
            Check.equal(0, r.id, "point getters");
            double[] decay = jniGetWQPathwayVal(REACH_A, 0, 4, r);
            Check.equal(0, r.id, "pathway values");
            for (double d : decay) near(0.0, d, "a conservative tracer does not decay");
            jniGetWQDerivedVarVal(REACH_A, 0, 4, r);
            Check.equal(1, r.id, "no derived variables are output");
            NetworkScenarios.ok("teardown", x -> jniFinalizeCompute(x));
            checkStepLines(log, 96);
        }
    }

    /** "*** Compute step: n ***" and the time of its start, computed independently. */
    static void checkStepLines(Path log, int steps) throws Exception {
        List<String> lines = Files.readAllLines(log);
        List<String> expected = new ArrayList<>();
        DateTimeFormatter f = DateTimeFormatter.ofPattern("yyyy-MM-dd, HH:mm");
        LocalDateTime start = LocalDateTime.of(2026, 6, 1, 0, 0);
        for (int n = 1; n <= steps; n++) {
            expected.add("*** Compute step: " + n + " ***");
            expected.add("Time: " + start.plusSeconds(900L * (n - 1)).format(f));
        }
        List<String> actual = new ArrayList<>();
        for (int i = 0; i + 1 < lines.size(); i++)
            if (lines.get(i).startsWith("*** Compute step: ")) {
                actual.add(lines.get(i));
                actual.add(lines.get(i + 1));
            }
        Check.equal(expected, actual, "step lines");
    }

    /** Save after hydrologic step 4, run on, restore, run the same steps again: identical results. */
    static void replay(Path dir, String root) throws Exception {
        NetworkScenarios.start(dir.resolve("compute.log"), 2);
        build(root, 2);
        run(0, 4);
        NetworkScenarios.ok("save", r -> jniSaveState(2, r));
        double[] saved = cells(REACH_B);
        run(4, 8);
        double[] first = cells(REACH_B);
        NetworkScenarios.ok("restore", r -> jniRestoreState(2, r));
        Check.equal(Arrays.toString(saved), Arrays.toString(cells(REACH_B)), "restored concentrations");
        run(4, 8);
        Check.equal(Arrays.toString(first), Arrays.toString(cells(REACH_B)), "replayed results, bitwise");
        NetworkScenarios.ok("teardown", x -> jniFinalizeCompute(x));
    }

    /**
     * A refused run window (water-quality step longer than the hydrologic step) keeps the window in
     * force: the run goes on to its end with the step times of the old window.
     */
    static void refusedRunWindow(Path dir, String root) throws Exception {
        Path log = dir.resolve("compute.log");
        NetworkScenarios.start(log, 2);
        build(root, 2);
        run(0, 1);
        RIDizavaResult r = new RIDizavaResult();
        jniSetRunTimeInfo("2000-01-01, 00:00", "2000-01-01, 02:00", 3600.0, 7200.0, r);
        Check.failed(r, "RIDizava error: Water quality time step > hydro time step", "a longer water-quality step");
        run(1, 24);
        NetworkScenarios.ok("teardown", x -> jniFinalizeCompute(x));
        checkStepLines(log, 96);
    }
}
