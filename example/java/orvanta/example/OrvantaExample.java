package orvanta.example;

import static quorvel.ridizavacore.RIDizavaAdapter.*;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Locale;

import quorvel.ridizavacore.RIDizavaAdapter;
import quorvel.ridizavacore.RIDizavaResult;

/**
 * Stands for the Java application: loads the engine, runs a day of the river network and prints
 * the tracer along the reaches beside its analytical steady state; then has a relief picture
 * written as a MrSID file and reads it through Rastrel (see {@link ReliefImage}).
 *
 * Usage: OrvantaExample path-to-liblimnova.so output-directory kinetics-root path-to-relief_image
 */
public final class OrvantaExample {
    private OrvantaExample() {}

    public static void main(String[] args) throws Exception {
        RIDizavaAdapter.load(Path.of(args[0]).toAbsolutePath().toString());
        Path out = Path.of(args[1]).toAbsolutePath();
        Files.createDirectories(out);
        Path log = out.resolve("compute.log");
        RIDizavaResult r = new RIDizavaResult();
        jniSetLogFilename(log.toString(), log.toString().length(), r);
        jniInit(2, r);
        if (r.id != 0) {
            System.err.println(r.message);
            System.exit(1);
        }
        System.out.println("Engine version: " + jniGetVersionNum(r).trim());
        try {
            RiverNetwork.build(Path.of(args[2]).toAbsolutePath().toString(), 1);
            RiverNetwork.run(0, 24);
        } catch (RiverNetwork.EngineFailure e) {
            System.err.println(e.getMessage());
            System.exit(1);
        }
        double mix = (RiverNetwork.Q0 * RiverNetwork.C0 + RiverNetwork.Q1 * RiverNetwork.C1)
                / (RiverNetwork.Q0 + RiverNetwork.Q1);
        double loaded = mix + RiverNetwork.LOAD / (RiverNetwork.Q0 + RiverNetwork.Q1);
        double[][] expected = {{RiverNetwork.C0, RiverNetwork.C0, RiverNetwork.C0, RiverNetwork.C0},
                {mix, mix, loaded, loaded}};
        int[] reaches = {RiverNetwork.REACH_A, RiverNetwork.REACH_B};
        System.out.println("Tracer after one day (computed / steady state):");
        System.out.println("  reach   cell 1          cell 2          cell 3          cell 4");
        for (int i = 0; i < 2; i++) {
            double[] v = RiverNetwork.cells(reaches[i]);
            StringBuilder line = new StringBuilder(String.format(Locale.ROOT, "  %-7s", i == 0 ? "A" : "B"));
            for (int k = 0; k < 4; k++) line.append(String.format(Locale.ROOT, " %6.3f/%6.3f  ", v[k], expected[i][k]));
            System.out.println(line);
        }
        jniFinalizeCompute(r);
        System.out.println("Compute log: " + log);

        try {
            ReliefImage.run(Path.of(args[3]).toAbsolutePath(), out);
        } catch (ReliefImage.Failure e) {
            System.err.println(e.getMessage());
            System.exit(1);
        }
    }
}
