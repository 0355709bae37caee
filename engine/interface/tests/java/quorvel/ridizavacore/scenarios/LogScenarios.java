package quorvel.ridizavacore.scenarios;

import static quorvel.ridizavacore.RIDizavaAdapter.*;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.LinkedHashMap;
import java.util.Map;

import quorvel.ridizavacore.RIDizavaResult;

/**
 * The compute log's file name and the log's failures, one row a JVM: names are taken as Java counts
 * their characters, a path over 400 bytes is refused, a log that cannot be written fails the call
 * that wrote it, and a failed jniInit leaves an open log and its run alone.
 */
final class LogScenarios {
    private LogScenarios() {}

    private interface Row {
        void run(Path dir) throws Exception;
    }

    private static Map<String, Row> rows() {
        Map<String, Row> rows = new LinkedHashMap<>();
        rows.put("non_ascii_name", dir -> logLandsAt(dir.resolve("Lög für Zürich 日本.log")));
        rows.put("outside_the_bmp", dir -> {
            Path folder = Files.createDirectories(dir.resolve("Wasser \uD83C\uDF0A"));
            logLandsAt(folder.resolve("\uD83D\uDCA7 compute.log"));
        });
        rows.put("path_of_400_bytes", dir -> logLandsAt(pathOfBytes(dir, 400)));
        rows.put("path_over_400_bytes", dir -> {
            Path kept = dir.resolve("kept.log");
            NetworkScenarios.ok("log name", r -> jniSetLogFilename(kept.toString(), kept.toString().length(), r));
            String tooLong = pathOfBytes(dir, 401).toString();
            RIDizavaResult r = new RIDizavaResult();
            jniSetLogFilename(tooLong, tooLong.length(), r);
            failedNaming(r, "jniSetLogFilename", "401 bytes");
            NetworkScenarios.ok("init", x -> jniInit(2, x));
            Check.isTrue(Files.size(kept) > 0, "the log lands where the last accepted name says");
            NetworkScenarios.ok("teardown", x -> jniFinalizeCompute(x));
        });
        rows.put("count_cuts_a_pair", dir -> {
            String name = dir.resolve("\uD83D\uDCA7.log").toString();
            RIDizavaResult r = new RIDizavaResult();
            jniSetLogFilename(name, dir.toString().length() + 2, r);
            failedNaming(r, "jniSetLogFilename", "surrogate");
        });
        rows.put("count_shorter_than_the_name", dir -> {
            Path log = dir.resolve("Ärger.log");
            String name = log + ".unused";
            NetworkScenarios.ok("log name", r -> jniSetLogFilename(name, log.toString().length(), r));
            NetworkScenarios.ok("init", r -> jniInit(2, r));
            NetworkScenarios.ok("teardown", r -> jniFinalizeCompute(r));
            Check.isTrue(Files.exists(log), "the log holds the first characters of the name: " + log);
        });
        rows.put("full_disk", dir -> {
            NetworkScenarios.ok("log name", r -> jniSetLogFilename("/dev/full", 9, r));
            RIDizavaResult r = new RIDizavaResult();
            jniInit(2, r);
            failedNaming(r, "jniInit", "Writing log file /dev/full, Iostat: 28");
            r = new RIDizavaResult();
            jniSetWQSubdomainIds(1, new int[] {1}, r);
            Check.failed(r, "RIDizava error: Engine not initialized: call jniInit first", "no run after the failed init");
            r = new RIDizavaResult();
            jniFinalizeCompute(r);
            Check.equal(1, r.id, "teardown after the failed init (" + r.message + ")");
        });
        rows.put("second_init_full_disk", dir -> secondInitFails(dir, "/dev/full", "Iostat: 28"));
        rows.put("second_init_missing_folder", dir -> secondInitFails(dir, dir.resolve("missing/x.log").toString(),
                "Opening log file"));
        return rows;
    }

    /** A path under dir of exactly `bytes` bytes in UTF-8, in folders of at most 200 bytes. */
    private static Path pathOfBytes(Path dir, int bytes) throws Exception {
        Path path = dir;
        int left = bytes - dir.toString().getBytes(StandardCharsets.UTF_8).length;
        while (left > 200) {
            path = path.resolve("é".repeat(99) + "x");  // with its separator, 200 bytes
            left -= 200;
        }
        Files.createDirectories(path);
        Path file = path.resolve("x".repeat(left - 1));
        Check.equal(bytes, file.toString().getBytes(StandardCharsets.UTF_8).length, "bytes of " + file);
        return file;
    }

    private static void logLandsAt(Path log) throws Exception {
        NetworkScenarios.ok("log name", r -> jniSetLogFilename(log.toString(), log.toString().length(), r));
        NetworkScenarios.ok("init", r -> jniInit(2, r));
        NetworkScenarios.ok("teardown", r -> jniFinalizeCompute(r));
        Check.isTrue(Files.readString(log).startsWith("Water Quality Fortran Engine Compute Log"), "the log at " + log);
    }

    private static void failedNaming(RIDizavaResult r, String... parts) {
        Check.equal(1, r.id, "the call fails (" + r.message + ")");
        for (String part : parts) Check.isTrue(r.message.contains(part), "the message names " + part + ": " + r.message);
    }

    /** A second jniInit that fails keeps the first run and its open log. */
    private static void secondInitFails(Path dir, String badLog, String text) throws Exception {
        Path log = dir.resolve("compute.log");
        NetworkScenarios.start(log, 2);
        NetworkScenarios.ok("run window", r -> jniSetRunTimeInfo("2000-01-01, 00:00", "2000-01-01, 02:00", 3600.0,
                1800.0, r));
        NetworkScenarios.ok("bad log name", r -> jniSetLogFilename(badLog, badLog.length(), r));
        RIDizavaResult r = new RIDizavaResult();
        jniInit(2, r);
        failedNaming(r, text);
        NetworkScenarios.ok("the run goes on", x -> jniSetWQSubdomainIds(1, new int[] {1}, x));
        NetworkScenarios.ok("log name again", x -> jniSetLogFilename(log.toString(), log.toString().length(), x));
        NetworkScenarios.ok("teardown", x -> jniFinalizeCompute(x));
        String written = Files.readString(log);
        Check.isTrue(written.contains("Number of water quality subdomains: 1"),
                "the run's lines after the failed init are in its log:\n" + written);
        Check.isTrue(written.contains("Finalizing compute"), "the teardown is in the first log:\n" + written);
    }

    /** argument: the row's name. */
    static void row(Path dir, String name) throws Exception {
        Row row = rows().get(name);
        Check.isTrue(row != null, "no row " + name);
        row.run(dir);
    }
}
