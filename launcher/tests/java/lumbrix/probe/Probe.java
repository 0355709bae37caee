package lumbrix.probe;

import java.io.IOException;
import java.lang.management.ManagementFactory;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;

/**
 * The application the launcher's tests start. It reports what it was started
 * with on standard output, one "probe KIND VALUE" line each, and then ends as
 * its script tells it.
 *
 * <p>The script is the file named by the system property probe.script: line n
 * is the action of the n-th run (the last line serves every later run), and
 * the file beside it with ".runs" appended counts the runs. An action is
 * "return" (main returns), "exit N" (System.exit(N)), "throw" (main throws),
 * each optionally after "sleep MILLISECONDS", and all of it optionally after
 * "onterm N": a signal that stops the JVM (SIGTERM, SIGINT, SIGHUP) makes it
 * end with N (set up before the report is printed). Without a script the
 * probe returns.
 *
 * <p>Besides what it was started with, it reports the signals its process
 * ignores ("probe ignored 1 2" for SIGHUP and SIGINT).
 */
public final class Probe {
    private Probe() {}

    public static void main(String[] args) throws Exception {
        final String script = System.getProperty("probe.script");
        final int run = script == null ? 1 : nextRun(Path.of(script + ".runs"));
        final String action = script == null ? "return" : onTerm(actionOf(Path.of(script), run));
        final StringBuilder out = new StringBuilder();
        line(out, "run", Integer.toString(run));
        line(out, "pid", Long.toString(ProcessHandle.current().pid()));
        for (String option : ManagementFactory.getRuntimeMXBean().getInputArguments()) line(out, "vmoption", option);
        final Map<String, String> properties = new TreeMap<>();
        for (String name : System.getProperties().stringPropertyNames()) {
            if (name.startsWith("probe.") || name.startsWith("app.") || name.equals("exe.mainConfig")
                    || name.equals("LOGFILE")) {
                properties.put(name, System.getProperty(name));
            }
        }
        properties.forEach((name, value) -> line(out, "property", name + "=" + value));
        line(out, "classpath", System.getProperty("java.class.path"));
        line(out, "cwd", System.getProperty("user.dir"));
        new TreeMap<>(System.getenv()).forEach((name, value) -> {
            if (name.startsWith("LX_")) line(out, "env", name + "=" + value);
        });
        for (String arg : args) line(out, "arg", arg);
        line(out, "ignored", ignoredSignals());
        line(out, "end", Integer.toString(run));
        System.out.print(out);
        System.out.flush();
        System.err.println("probe stderr " + run);
        System.err.flush();
        act(action);
    }

    private static void line(StringBuilder out, String kind, String value) {
        out.append("probe ").append(kind).append(' ').append(value.replace("\n", "\\n")).append('\n');
    }

    /** The numbers of the signals this process ignores, from the system's status of it. */
    private static String ignoredSignals() throws IOException {
        for (String status : Files.readAllLines(Path.of("/proc/self/status"), StandardCharsets.UTF_8)) {
            if (!status.startsWith("SigIgn:")) continue;
            final long mask = Long.parseUnsignedLong(status.substring(7).trim(), 16);
            final StringBuilder numbers = new StringBuilder();
            for (int signal = 1; signal <= 64; ++signal) {
                if ((mask >>> (signal - 1) & 1) != 0) numbers.append(numbers.length() == 0 ? "" : " ").append(signal);
            }
            return numbers.toString();
        }
        return "";
    }

    private static int nextRun(Path counter) throws IOException {
        int runs = 0;
        if (Files.exists(counter)) runs = Integer.parseInt(Files.readString(counter, StandardCharsets.UTF_8).trim());
        Files.writeString(counter, Integer.toString(runs + 1), StandardCharsets.UTF_8);
        return runs + 1;
    }

    private static String actionOf(Path script, int run) throws IOException {
        final List<String> lines = Files.readAllLines(script, StandardCharsets.UTF_8);
        if (lines.isEmpty()) return "return";
        return lines.get(Math.min(run, lines.size()) - 1).trim();
    }

    /** Sets up "onterm N" when the action begins with it; returns the rest. */
    private static String onTerm(String action) {
        final String[] words = action.split("\\s+", 3);
        if (!words[0].equals("onterm")) return action;
        final int status = Integer.parseInt(words[1]);
        Runtime.getRuntime().addShutdownHook(new Thread(() -> Runtime.getRuntime().halt(status)));
        return words.length > 2 ? words[2] : "return";
    }

    private static void act(String action) throws InterruptedException {
        final String[] words = action.split("\\s+");
        int next = 0;
        if (words[next].equals("sleep")) {
            Thread.sleep(Long.parseLong(words[next + 1]));
            next += 2;
        }
        switch (words[next]) {
            case "return":
                return;
            case "exit":
                System.exit(Integer.parseInt(words[next + 1]));
                return;
            case "throw":
                throw new IllegalStateException("probe throws as told");
            default:
                throw new IllegalArgumentException("unknown probe action: " + action);
        }
    }
}
