package com.mrsid.bench;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Locale;

import com.mrsid.LTIImage;
import com.mrsid.MrSidImageReader;

/**
 * Benchmark (not a test): what opening files costs inside a JVM, the JVM
 * included. Each file is opened through openFileJ, its size asked for and
 * closed; a line gives the handle's outcome, the wall time of the open and
 * the process's peak resident memory (VmHWM) before and after. Run one file
 * per JVM to see each file's own peak: the peak never goes down.
 *
 * Usage: OpenBench library-path file...
 * (the files from mg3_open_bench's "keep" runs).
 */
public final class OpenBench {
    private OpenBench() {}

    static long peakKiB() throws IOException {
        for (String line : Files.readAllLines(Path.of("/proc/self/status"))) {
            if (line.startsWith("VmHWM:")) {
                return Long.parseLong(line.replaceAll("[^0-9]", ""));
            }
        }
        return -1;
    }

    public static void main(String[] args) throws IOException {
        System.setProperty(LTIImage.LIBRARY_PROPERTY, args[0]);
        MrSidImageReader reader = new MrSidImageReader();
        for (int i = 1; i < args.length; ++i) {
            long before = peakKiB();
            long start = System.nanoTime();
            long handle = reader.openFileJ(args[i]);
            double seconds = (System.nanoTime() - start) / 1e9;
            String outcome = handle == 0 ? "not opened"
                    : "opened, " + reader.getWidthJ(handle) + " x " + reader.getHeightJ(handle);
            if (handle != 0) {
                reader.closeFileJ(handle);
            }
            System.out.printf(Locale.ROOT, "%s: %s, %.3f s, JVM peak RSS %d KiB before, %d KiB after (file %d bytes)%n",
                    Path.of(args[i]).getFileName(), outcome, seconds, before, peakKiB(), Files.size(Path.of(args[i])));
        }
    }
}
