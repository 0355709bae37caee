package com.mrsid.scenarios;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;

/**
 * Stand-in image files and the samples the stand-in library paints: band b,
 * column c and row r, counted at the scene's resolution level, hold
 * (97 b + 7 c + 13 r + 31 level) cut to a byte.
 */
final class Images {
    private Images() {}

    /** A MrSID file start with the version byte, followed by the stand-in parameters. */
    static Path standIn(Path dir, String name, int version, String parameters) throws IOException {
        byte[] text = parameters.getBytes(StandardCharsets.UTF_8);
        byte[] bytes = new byte[8 + text.length];
        System.arraycopy("msid".getBytes(StandardCharsets.US_ASCII), 0, bytes, 0, 4);
        bytes[4] = (byte) version;
        System.arraycopy(text, 0, bytes, 8, text.length);
        Files.createDirectories(dir);
        return Files.write(dir.resolve(name), bytes);
    }

    static Path bytes(Path dir, String name, byte[] content) throws IOException {
        Files.createDirectories(dir);
        return Files.write(dir.resolve(name), content);
    }

    /** The library's rounding of scene coordinates to pixels. */
    static long round(double x) {
        return (long) Math.floor(x + 0.5);
    }

    /** The resolution level nearest to the magnification. */
    static int level(double magnification) {
        return (int) round(-Math.log(magnification) / Math.log(2.0));
    }

    static int sample(int band, long column, long row, int level) {
        return (int) ((97L * band + 7L * column + 13L * row + 31L * level) & 0xFF);
    }
}
