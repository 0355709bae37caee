package orvanta.example;

import static quorvel.ridizavacore.RIDizavaAdapter.*;

import java.nio.file.Files;
import java.nio.file.Path;

import quorvel.ridizavacore.RIDizavaAdapter;
import quorvel.ridizavacore.RIDizavaResult;

/**
 * Stands for the Java application: loads the engine and drives one run through
 * it, stopping at the first call that fails.
 *
 * Usage: OrvantaExample path-to-liblimnova.so output-directory
 */
public final class OrvantaExample {
    private OrvantaExample() {}

    private static void check(RIDizavaResult r, String call) {
        if (r.id != 0) {
            System.err.println(call + " failed: " + r.message);
            System.exit(1);
        }
    }

    public static void main(String[] args) throws Exception {
        RIDizavaAdapter.load(Path.of(args[0]).toAbsolutePath().toString());
        Path out = Path.of(args[1]).toAbsolutePath();
        Files.createDirectories(out);
        Path log = out.resolve("compute.log");
        RIDizavaResult r = new RIDizavaResult();

        jniSetLogFilename(log.toString(), log.toString().length(), r);
        check(r, "jniSetLogFilename");
        jniInit(2, r);
        check(r, "jniInit");
        System.out.println("Engine version: " + jniGetVersionNum(r).trim());
        jniSetRunTimeInfo("2026-06-01, 00:00", "2026-06-08, 00:00", 3600.0, 900.0, r);
        check(r, "jniSetRunTimeInfo");
        jniSetFlowComputeType(1, r);
        check(r, "jniSetFlowComputeType");
        jniSetNumThreads(0, r);
        check(r, "jniSetNumThreads");
        jniSetSolutionOrder(2, r);
        check(r, "jniSetSolutionOrder");
        jniSetConservationType(1, r);
        check(r, "jniSetConservationType");
        jniFinalizeCompute(r);
        check(r, "jniFinalizeCompute");

        System.out.println("Compute log: " + log);
    }
}
