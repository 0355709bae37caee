package quorvel.ridizavacore.fuzz;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.regex.Pattern;
import java.util.stream.Collectors;
import java.util.stream.IntStream;

/**
 * The fuzz driver of the engine's exports: runs seeded episodes of random calls (see Episode) in child
 * JVMs under -Xcheck:jni, batch after batch, and reports what the checks find (see Runner) and any
 * child that dies, with the seed and the calls that killed it, cut down when that is quick.
 *
 * Usage: FuzzDriver --library liblimnova.so --kinetics root --work folder
 *          [--seed S] [--episodes N | --seconds T] [--batch B] [--jobs J] [--show EPISODE]
 * Exit status 0 when nothing was found, 1 otherwise.
 */
public final class FuzzDriver {
    private static final Pattern TROUBLE = Pattern.compile(
            "WARNING in native method|FATAL ERROR in native method|ERROR: AddressSanitizer|runtime error:"
                    + "|A fatal error has been detected|Exception in thread");

    private final Map<String, String> options;
    private final long seed;
    private final Path work;
    private final String kinetics;
    private final int batch;
    private final Map<String, Integer> findingCounts = new LinkedHashMap<>();
    private final Map<String, String> firstFinding = new LinkedHashMap<>();
    private long calls;
    private int episodes;
    private int batches;

    private FuzzDriver(Map<String, String> options) {
        this.options = options;
        this.seed = options.containsKey("seed") ? Long.parseLong(options.get("seed")) : System.nanoTime() % 1000000;
        this.work = Path.of(options.get("work")).toAbsolutePath();
        this.kinetics = options.get("kinetics");
        this.batch = Integer.parseInt(options.getOrDefault("batch", "10"));
    }

    public static void main(String[] args) throws Exception {
        Map<String, String> options = new LinkedHashMap<>();
        for (int i = 0; i + 1 < args.length; i += 2) options.put(args[i].replaceFirst("^--", ""), args[i + 1]);
        FuzzDriver driver = new FuzzDriver(options);
        if (options.containsKey("show")) {
            driver.show(Integer.parseInt(options.get("show")));
            return;
        }
        System.exit(driver.run() ? 0 : 1);
    }

    /** Prints every step of one episode, as a batch's child generates it. */
    private void show(int episode) {
        Episode e = episode(episode);
        System.out.println("seed " + seed + ", episode " + episode + ", " + e.model + ":");
        for (int k = 0; k < e.steps.size(); k++) System.out.println("  " + k + ": " + e.steps.get(k).text);
    }

    private boolean run() throws Exception {
        int jobs = Integer.parseInt(options.getOrDefault("jobs", "1"));
        long seconds = Long.parseLong(options.getOrDefault("seconds", "0"));
        int total = Integer.parseInt(options.getOrDefault("episodes", "0"));
        long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(seconds);
        int batchCount = seconds > 0 ? Integer.MAX_VALUE : (total + batch - 1) / batch;
        long started = System.nanoTime();
        System.out.println("fuzz: seed " + seed + (seconds > 0 ? ", " + seconds + " s" : ", " + total + " episodes")
                + ", " + jobs + " JVM(s) at a time, " + batch + " episodes each");
        AtomicInteger next = new AtomicInteger();
        ExecutorService pool = Executors.newFixedThreadPool(jobs);
        for (int j = 0; j < jobs; j++) {
            pool.submit(() -> {
                for (int b; (b = next.getAndIncrement()) < batchCount; ) {
                    if (seconds > 0 && System.nanoTime() > deadline) break;
                    int first = b * batch, end = seconds > 0 ? first + batch : Math.min(first + batch, total);
                    runBatch(b, first, end);
                }
                return null;
            });
        }
        pool.shutdown();
        while (!pool.awaitTermination(1, TimeUnit.SECONDS)) {}
        long elapsed = TimeUnit.NANOSECONDS.toSeconds(System.nanoTime() - started);
        System.out.println("fuzz: seed " + seed + ": " + calls + " calls, " + episodes
                + " episodes (each also replayed), "
                + batches + " child JVMs, " + elapsed + " s; " + findingCounts.size() + " distinct finding(s)");
        for (Map.Entry<String, Integer> f : findingCounts.entrySet())
            System.out.println("  " + f.getValue() + " x " + f.getKey() + "\n" + firstFinding.get(f.getKey()));
        return findingCounts.isEmpty();
    }

    private Path batchFolder(int first) {
        return work.resolve("seed-" + seed).resolve("from-" + first);
    }

    private Episode episode(int number) {
        int first = number - Math.floorMod(number, batch);
        return new Episode(seed, number, new Paths(batchFolder(first), kinetics));
    }

    private void runBatch(int b, int first, int end) throws IOException, InterruptedException {
        Path folder = batchFolder(first);
        deleteTree(folder);
        Child child = Child.run(options, folder, seed, first, end, null);
        List<String> found = new ArrayList<>();
        long batchCalls = 0;
        for (String line : child.lines) {
            if (line.startsWith("FINDING\t")) found.add(line);
            if (line.startsWith("DONE\t")) batchCalls = Long.parseLong(line.split("\t")[1]);
        }
        String trouble = child.lines.stream().filter(l -> TROUBLE.matcher(l).find()).findFirst().orElse(null);
        synchronized (this) {
            calls += batchCalls;
            episodes += end - first;
            batches++;
            for (String line : found) {
                String[] f = line.split("\t", 7);
                record(f[1], describe(Long.parseLong(f[2]), Integer.parseInt(f[3]), Integer.parseInt(f[4]),
                        Integer.parseInt(f[5]), f[6]));
            }
        }
        if (child.died() || trouble != null) {
            String text = crashReport(child, folder, first, end, trouble);
            synchronized (this) {
                record(child.died() ? "the JVM died (" + child.ending() + ")" : "the JVM reported: " + trouble, text);
            }
        }
        synchronized (this) {
            System.out.println("batch " + b + " (episodes " + first + "-" + (end - 1) + "): " + batchCalls + " calls, "
                    + found.size() + " finding(s)" + (child.died() ? ", JVM DIED" : ""));
        }
    }

    private static void deleteTree(Path folder) throws IOException {
        if (!Files.exists(folder)) return;
        try (var paths = Files.walk(folder)) {
            for (Path p : (Iterable<Path>) paths.sorted(java.util.Comparator.reverseOrder())::iterator) Files.delete(p);
        }
    }

    private void record(String signature, String details) {
        findingCounts.merge(signature, 1, Integer::sum);
        firstFinding.putIfAbsent(signature, details);
    }

    /** The finding with the steps that led to it. */
    private String describe(long findingSeed, int number, int phase, int step, String detail) {
        Episode e = episode(number);
        StringBuilder text = new StringBuilder();
        text.append("    seed ").append(findingSeed).append(", episode ").append(number).append(" (").append(e.model)
                .append(")").append(phase == 1 ? ", in its replay" : "").append(", step ").append(step).append(": ")
                .append(detail).append('\n');
        int from = Math.max(0, step - 14);
        if (from > 0) text.append("      ... (tools/fuzz-engine --seed ").append(findingSeed).append(" --show ")
                .append(number).append(" lists them all)\n");
        for (int k = from; k <= Math.min(step, e.steps.size() - 1); k++)
            text.append("      ").append(k).append(": ").append(e.steps.get(k).text).append('\n');
        return text.toString();
    }

    /** Where the child died, the steps that led there, and those steps cut down when it is quick. */
    private String crashReport(Child child, Path folder, int first, int end, String trouble)
            throws IOException, InterruptedException {
        StringBuilder text = new StringBuilder();
        int[] at = Progress.read(folder.resolve("progress.bin"));
        text.append("    seed ").append(seed).append(", batch of episodes ").append(first).append("-").append(end - 1)
                .append("; last output:\n");
        List<String> tail = child.lines.subList(Math.max(0, child.lines.size() - 12), child.lines.size());
        for (String l : tail) text.append("      | ").append(l).append('\n');
        if (at == null) return text.toString();
        int number = at[0], step = at[2];
        text.append(describe(seed, number, at[1], step, "the last step started"));
        if (!child.died() || child.exitCode == 2) return text.toString();
        List<Integer> keep = IntStream.rangeClosed(0, step).boxed().collect(Collectors.toList());
        if (!diesWith(keep, folder, number)) {
            text.append("    the steps 0-").append(step).append(" of episode ").append(number)
                    .append(" alone do not kill a new JVM: the earlier episodes of the batch play a part\n");
            return text.toString();
        }
        List<Integer> cut = minimise(keep, folder, number);
        Episode e = episode(number);
        text.append("    cut down to ").append(cut.size()).append(" step(s) that still kill the JVM:\n");
        for (int k : cut) text.append("      ").append(k).append(": ").append(e.steps.get(k).text).append('\n');
        return text.toString();
    }

    private boolean diesWith(List<Integer> keep, Path folder, int number) throws IOException, InterruptedException {
        String list = keep.stream().map(String::valueOf).collect(Collectors.joining(","));
        Child c = Child.run(options, folder.resolveSibling(folder.getFileName() + "-cut"), seed, number, number + 1,
                list);
        return c.died() || c.lines.stream().anyMatch(l -> TROUBLE.matcher(l).find());
    }

    /** Drops chunks of steps before the fatal one while the JVM still dies, within a budget of trials. */
    private List<Integer> minimise(List<Integer> steps, Path folder, int number)
            throws IOException, InterruptedException {
        int budget = Integer.parseInt(options.getOrDefault("cut-trials", "40"));
        List<Integer> current = new ArrayList<>(steps);
        int chunks = 2;
        while (budget > 0 && current.size() > 1) {
            int before = current.size() - 1;  // the fatal step stays
            int size = Math.max(1, before / chunks);
            boolean removed = false;
            for (int start = 0; start < before && budget > 0; start += size) {
                List<Integer> trial = new ArrayList<>(current.subList(0, start));
                trial.addAll(current.subList(Math.min(start + size, before), current.size()));
                budget--;
                if (diesWith(trial, folder, number)) {
                    current = trial;
                    removed = true;
                    break;
                }
            }
            if (!removed) {
                if (size == 1) break;
                chunks = Math.min(chunks * 2, before);
            } else {
                chunks = Math.max(chunks - 1, 2);
            }
        }
        return current;
    }

    /** One child JVM run to its end. */
    private static final class Child {
        int exitCode;
        boolean timedOut;
        List<String> lines = new ArrayList<>();

        boolean died() {
            return timedOut || exitCode != 0 || lines.stream().noneMatch(l -> l.startsWith("DONE\t"));
        }

        String ending() {
            if (timedOut) return "no end within the time allowed";
            if (exitCode > 128) return "signal " + (exitCode - 128);
            if (exitCode == 2) return "driver error";
            return "exit status " + exitCode;
        }

        /** The class path of this JVM with absolute entries, since a child runs in its own folder. */
        private static String absoluteClassPath() {
            return java.util.Arrays.stream(System.getProperty("java.class.path").split(java.io.File.pathSeparator))
                    .map(e -> Path.of(e).toAbsolutePath().toString())
                    .collect(Collectors.joining(java.io.File.pathSeparator));
        }

        static Child run(Map<String, String> options, Path folder, long seed, int first, int end, String keep)
                throws IOException, InterruptedException {
            Files.createDirectories(folder);
            Path output = folder.resolve("jvm-output.txt");
            List<String> command = new ArrayList<>(List.of(
                    options.getOrDefault("java", Path.of(System.getProperty("java.home"), "bin", "java").toString()),
                    "-Xcheck:jni", "-Xss4m", "-Xmx512m", "-XX:+UseSerialGC", "-XX:TieredStopAtLevel=1",
                    "-cp", absoluteClassPath(), FuzzChild.class.getName(),
                    options.get("library"), options.get("kinetics"), folder.toString(), String.valueOf(seed),
                    String.valueOf(first), String.valueOf(end)));
            if (keep != null) command.add(keep);
            ProcessBuilder builder = new ProcessBuilder(command).directory(folder.toFile())
                    .redirectErrorStream(true).redirectOutput(output.toFile());
            builder.environment().putIfAbsent("OMP_NUM_THREADS", "2");
            builder.environment().put("OMP_THREAD_LIMIT", "2");
            Process p = builder.start();
            Child c = new Child();
            long timeout = Long.parseLong(options.getOrDefault("batch-timeout", "900"));
            if (!p.waitFor(timeout, TimeUnit.SECONDS)) {
                c.timedOut = true;
                p.destroyForcibly();
                p.waitFor();
            }
            c.exitCode = p.exitValue();
            c.lines = Files.readAllLines(output, StandardCharsets.ISO_8859_1);
            return c;
        }
    }
}
