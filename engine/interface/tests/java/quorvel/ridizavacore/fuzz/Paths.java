package quorvel.ridizavacore.fuzz;

import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.SplittableRandom;

/**
 * The files an episode may name: its compute log, the stand-in modules' description files, and odd
 * ones (an over-long path, non-ASCII names, a folder, a missing folder, a full disk, a library root
 * whose modules are damaged). Everything written stays inside the work folder.
 */
final class Paths {
    final Path work;
    final String kineticsRoot;
    final String log;
    private final Path damaged;

    Paths(Path work, String kineticsRoot) {
        this.work = work.toAbsolutePath();
        this.kineticsRoot = kineticsRoot;
        this.log = this.work.resolve("compute.log").toString();
        this.damaged = this.work.resolve("damaged");
    }

    String log(SplittableRandom rng) {
        if (rng.nextDouble() < 0.7) return log;
        return switch (rng.nextInt(7)) {
            case 0 -> work.resolve("L".repeat(420) + ".log").toString();
            case 1 -> work.resolve("Zürich.log").toString();
            case 2 -> work.resolve("\uD83C\uDF0A.log").toString();
            case 3 -> work.toString();
            case 4 -> work.resolve("no-such-folder/compute.log").toString();
            case 5 -> "/dev/full";
            default -> "";
        };
    }

    String params(SplittableRandom rng) {
        String file = new String[] {"Temperature_Params.txt", "NSM1_Params.txt", "GC_Params.txt"}[rng.nextInt(3)];
        if (rng.nextDouble() < 0.6) return kineticsRoot + "/params/" + file;
        return switch (rng.nextInt(4)) {
            case 0 -> damaged.resolve("params").resolve(file).toString();
            case 1 -> kineticsRoot + "/params/Missing_Params.txt";
            case 2 -> work.toString();
            default -> kineticsRoot + "/params/" + "p".repeat(400) + ".txt";
        };
    }

    /**
     * Lays out the damaged library root: the real description files and modules cut short, empty
     * or replaced by text.
     */
    void prepare() throws IOException {
        Files.createDirectories(damaged.resolve("params"));
        Files.createDirectories(damaged.resolve("lib"));
        for (String f : new String[] {"Temperature_Params.txt", "NSM1_Params.txt", "GC_Params.txt"})
            Files.copy(Path.of(kineticsRoot, "params", f), damaged.resolve("params").resolve(f),
                    java.nio.file.StandardCopyOption.REPLACE_EXISTING);
        Files.write(damaged.resolve("lib/Temperature.DLL"), head(Path.of(kineticsRoot, "lib/Temperature.DLL"), 4096));
        Files.write(damaged.resolve("lib/DAZO.DLL"), new byte[0]);
        Files.writeString(damaged.resolve("lib/ZODI.dll"), "not a module\n");
    }

    private static byte[] head(Path file, int n) throws IOException {
        try (InputStream in = Files.newInputStream(file)) {
            return in.readNBytes(n);
        }
    }
}
