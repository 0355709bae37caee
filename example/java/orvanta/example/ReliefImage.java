package orvanta.example;

import java.awt.image.BufferedImage;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.Locale;

import javax.imageio.ImageIO;

import com.mrsid.MrSidImageReader;

/**
 * The raster half of the example: has the relief picture written as a MrSID file, opens it through Rastrel,
 * prints what the file says about itself, reads it strip by strip at full resolution and whole at a quarter,
 * writes both as PNG and checks the full-resolution pixels against the picture that was coded.
 */
final class ReliefImage {
    private ReliefImage() {}

    /** The reason the example stops. */
    static final class Failure extends Exception {
        Failure(String message) {
            super(message);
        }
    }

    /** The fields getGeoCoordJ fills. */
    static final class GeoCoord {
        double xUL, yUL, xRot, yRot, xRes, yRes;
    }

    /** The fields readJ reads: a window in pixels of the image at the magnification. */
    static final class Scene {
        final double mUpperLeftX, mUpperLeftY, mWidth, mHeight, mMagnification;

        Scene(int x, int y, int width, int height, double magnification) {
            mUpperLeftX = x;
            mUpperLeftY = y;
            mWidth = width;
            mHeight = height;
            mMagnification = magnification;
        }
    }

    /** The fields readJ writes: three bands of width x height samples, row after row. */
    static final class SceneBuffer {
        byte[] band1, band2, band3;
        int mTotalNumColumns, mTotalNumRows, mWindowRowOffset, mWindowColumnOffset, mWindowNumRows,
                mWindowNumColumns, mTotalNumPixels, mNumBands;
    }

    static final int STRIP_ROWS = 256;

    /** Writes the picture with the program `writer` into `out`, then reads it back. */
    static void run(Path writer, Path out) throws Failure, IOException, InterruptedException {
        Process process = new ProcessBuilder(writer.toString(), out.toString()).inheritIO().start();
        if (process.waitFor() != 0) {
            throw new Failure("The relief picture could not be written (" + writer + ")");
        }
        Path sid = out.resolve("relief.sid");
        MrSidImageReader reader = new MrSidImageReader();
        long handle = reader.openFileJ(sid.toString());
        if (handle == 0) {
            throw new Failure("Rastrel cannot open " + sid);
        }
        try {
            read(reader, handle, out);
        } finally {
            reader.closeFileJ(handle);
        }
    }

    private static void read(MrSidImageReader reader, long handle, Path out) throws Failure, IOException {
        int width = reader.getWidthJ(handle);
        int height = reader.getHeightJ(handle);
        System.out.println("Image: " + width + " x " + height + " pixels, " + reader.getNumLevelsJ(handle)
                + " levels, magnifications " + magnification(reader.getMinMagnificationJ(handle)) + " to "
                + magnification(reader.getMaxMagnificationJ(handle)));
        GeoCoord geo = new GeoCoord();
        if (reader.getGeoCoordJ(handle, geo) != 0) {
            throw new Failure("The image has no geo-coordinate");
        }
        System.out.println(String.format(Locale.ROOT,
                "Geo-coordinate: upper left (%.1f, %.1f), pixel size %.1f x %.1f, rotation %.1f / %.1f", geo.xUL,
                geo.yUL, geo.xRes, geo.yRes, geo.xRot, geo.yRot));

        // Full resolution, strip by strip, as a viewer scrolling through the image would.
        byte[][] full = new byte[3][width * height];
        long start = System.nanoTime();
        for (int y = 0; y < height; y += STRIP_ROWS) {
            int rows = Math.min(STRIP_ROWS, height - y);
            SceneBuffer strip = read(reader, handle, new Scene(0, y, width, rows, 1.0));
            byte[][] bands = {strip.band1, strip.band2, strip.band3};
            for (int k = 0; k < 3; k++) {
                System.arraycopy(bands[k], 0, full[k], y * width, width * rows);
            }
        }
        long fullTime = System.nanoTime() - start;
        Path fullPng = writePng(full, width, height, out.resolve("relief.png"));
        System.out.println(String.format(Locale.ROOT, "Read at 1 in strips of %d rows: %.1f ns/pixel -> %s",
                STRIP_ROWS, (double) fullTime / ((long) width * height), fullPng));

        int quarterWidth = reader.getDimsAtMagWidth(handle, 0.25);
        int quarterHeight = reader.getDimsAtMagHeight(handle, 0.25);
        start = System.nanoTime();
        SceneBuffer quarter = read(reader, handle, new Scene(0, 0, quarterWidth, quarterHeight, 0.25));
        long quarterTime = System.nanoTime() - start;
        Path quarterPng = writePng(new byte[][] {quarter.band1, quarter.band2, quarter.band3}, quarterWidth,
                quarterHeight, out.resolve("relief-quarter.png"));
        System.out.println(String.format(Locale.ROOT, "Read at 1/4 whole (%d x %d): %.1f ns/pixel -> %s",
                quarterWidth, quarterHeight, (double) quarterTime / ((long) quarterWidth * quarterHeight),
                quarterPng));

        byte[] coded = Files.readAllBytes(out.resolve("relief.rgb"));
        for (int k = 0; k < 3; k++) {
            if (coded.length != 3 * width * height
                    || !Arrays.equals(full[k], 0, width * height, coded, k * width * height, (k + 1) * width * height)) {
                throw new Failure("The decoded pixels differ from the picture that was coded (band " + (k + 1) + ")");
            }
        }
        System.out.println("Full-resolution pixels: identical to the picture that was coded");
    }

    private static SceneBuffer read(MrSidImageReader reader, long handle, Scene scene) throws Failure {
        SceneBuffer buffer = new SceneBuffer();
        int status = reader.readJ(handle, scene, buffer);
        if (status != 0) {
            throw new Failure(String.format(Locale.ROOT, "Reading %d x %d at (%d, %d), magnification %s failed: %d",
                    (int) scene.mWidth, (int) scene.mHeight, (int) scene.mUpperLeftX, (int) scene.mUpperLeftY,
                    magnification(scene.mMagnification), status));
        }
        return buffer;
    }

    private static Path writePng(byte[][] bands, int width, int height, Path file) throws Failure, IOException {
        BufferedImage image = new BufferedImage(width, height, BufferedImage.TYPE_INT_RGB);
        int[] rgb = new int[width * height];
        for (int i = 0; i < rgb.length; i++) {
            rgb[i] = (bands[0][i] & 0xFF) << 16 | (bands[1][i] & 0xFF) << 8 | (bands[2][i] & 0xFF);
        }
        image.setRGB(0, 0, width, height, rgb, 0, width);
        if (!ImageIO.write(image, "png", file.toFile())) {
            throw new Failure("No PNG writer");
        }
        return file;
    }

    /** 0.03125 as "1/32", 2097152 as "2097152". */
    private static String magnification(double m) {
        if (m < 1 && m > 0 && 1 / m == Math.rint(1 / m)) {
            return "1/" + (long) (1 / m);
        }
        return m == Math.rint(m) ? Long.toString((long) m) : Double.toString(m);
    }
}
