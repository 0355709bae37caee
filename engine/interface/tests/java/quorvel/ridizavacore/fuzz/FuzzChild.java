package quorvel.ridizavacore.fuzz;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;

import quorvel.ridizavacore.RIDizavaAdapter;

/**
 * One batch of episodes in this JVM, started by FuzzDriver under -Xcheck:jni.
 *
 * Usage: FuzzChild library kinetics-root work-folder seed first-episode end-episode [steps-to-run]
 * Runs episodes [first, end) with every check, or with steps-to-run ("0,1,5") only those steps of the
 * first episode without checks. Prints FINDING lines, then "DONE calls episodes", and exits 0; a
 * driver failure prints "DRIVER ERROR" and exits 2.
 */
public final class FuzzChild {
    private FuzzChild() {}

    public static void main(String[] args) {
        try {
            RIDizavaAdapter.load(args[0]);
            Path work = Path.of(args[2]);
            Files.createDirectories(work);
            Paths paths = new Paths(work, args[1]);
            paths.prepare();
            long seed = Long.parseLong(args[3]);
            int first = Integer.parseInt(args[4]), end = Integer.parseInt(args[5]);
            Runner runner = new Runner(System.out, new Progress(work.resolve("progress.bin")));
            if (args.length > 6) {
                int[] keep = args[6].isEmpty() ? new int[0]
                        : Arrays.stream(args[6].split(",")).mapToInt(Integer::parseInt).toArray();
                runner.runOnly(new Episode(seed, first, paths), keep);
            } else {
                for (int e = first; e < end; e++) runner.check(new Episode(seed, e, paths));
            }
            System.out.println("DONE\t" + runner.calls.value() + "\t" + (end - first));
            System.out.flush();
            System.exit(0);
        } catch (Throwable t) {
            System.out.println("DRIVER ERROR");
            t.printStackTrace(System.out);
            System.out.flush();
            System.exit(2);
        }
    }
}
