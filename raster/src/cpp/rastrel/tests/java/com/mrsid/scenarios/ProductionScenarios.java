package com.mrsid.scenarios;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;

import com.mrsid.MrSidImageReader;

/**
 * The product library: files it cannot read are refused; generation-3 files
 * written by the test encoder read back as the encoder's pixels.
 */
final class ProductionScenarios {
    private ProductionScenarios() {}

    static void refusesFiles(Path work, String argument) throws Exception {
        MrSidImageReader reader = new MrSidImageReader();
        Object[][] cases = {
            {work.resolve("missing.sid").toString(), "missing file"},
            {Images.bytes(work, "text.sid", "plain text".getBytes(StandardCharsets.US_ASCII)).toString(), "not MrSID"},
            {Images.standIn(work, "g2v1.sid", 1, "").toString(), "generation 2, version 1 header only"},
            {Images.standIn(work, "g2v2.sid", 2, "").toString(), "generation 2, version 2 header only"},
            {Images.standIn(work, "g3.sid", 3, "").toString(), "generation 3 header only"},
            {Images.standIn(work, "params.sid", 3, "width=10 height=10").toString(), "stand-in file"},
        };
        for (Object[] c : cases) {
            Check.equal(0L, reader.openFileJ((String) c[0]), (String) c[1]);
        }
        FailureScenarios.checkRefused(reader, 0, "handle 0");
    }

    /** The expected samples of a scene, cut from a file of whole-image samples band after band. */
    static byte[][] expectedBands(Path file, int width, int height, int bands, int x0, int y0, int columns,
            int rows) throws Exception {
        byte[] all = Files.readAllBytes(file);
        Check.equal(width * height * bands, all.length, file + " size");
        byte[][] out = new byte[3][columns * rows];
        for (int k = 0; k < bands; k++) {
            for (int r = 0; r < rows; r++) {
                System.arraycopy(all, k * width * height + (y0 + r) * width + x0, out[k], r * columns, columns);
            }
        }
        return out;
    }

    static void checkRead(MrSidImageReader reader, long handle, Path expectedFile, int width, int height, int bands,
            Fixtures.Scene scene, String what) throws Exception {
        Fixtures.Buffer buffer = new Fixtures.Buffer();
        Check.equal(0, reader.readJ(handle, scene, buffer), what + ": status");
        int columns = (int) scene.mWidth;
        int rows = (int) scene.mHeight;
        Check.equal(bands, buffer.mNumBands, what + ": bands");
        byte[][] want = expectedBands(expectedFile, width, height, bands, (int) scene.mUpperLeftX,
                (int) scene.mUpperLeftY, columns, rows);
        for (int k = 0; k < 3; k++) {
            Check.isTrue(Arrays.equals(want[k], buffer.band(k)), what + ": band " + (k + 1) + " samples");
        }
    }

    /**
     * Opens NAME.sid of a test folder, checks its size and its 3 levels, and reads the whole image at
     * magnifications 1 and 1/2 against NAME.full and NAME.half; answers the open handle.
     */
    static long openAndReadWhole(MrSidImageReader reader, Path files, String name, int width, int height, int bands)
            throws Exception {
        long handle = reader.openFileJ(files.resolve(name + ".sid").toString());
        Check.isTrue(handle != 0, name + ": opened");
        Check.equal(width, reader.getWidthJ(handle), name + ": width");
        Check.equal(height, reader.getHeightJ(handle), name + ": height");
        Check.equal(3, reader.getNumLevelsJ(handle), name + ": levels");
        checkRead(reader, handle, files.resolve(name + ".full"), width, height, bands,
                new Fixtures.Scene(0, 0, width, height, 1.0), name + " whole image");
        int halfWidth = (width + 1) / 2;
        int halfHeight = (height + 1) / 2;
        checkRead(reader, handle, files.resolve(name + ".half"), halfWidth, halfHeight, bands,
                new Fixtures.Scene(0, 0, halfWidth, halfHeight, 0.5), name + " at magnification 1/2");
        return handle;
    }

    static void readsGeneration3(Path work, String folder) throws Exception {
        MrSidImageReader reader = new MrSidImageReader();
        Path files = Path.of(folder);
        Object[][] images = {{"grey", 75, 53, 1}, {"rgb", 64, 70, 3}};
        for (Object[] image : images) {
            String name = (String) image[0];
            int width = (Integer) image[1];
            int height = (Integer) image[2];
            int bands = (Integer) image[3];
            long handle = openAndReadWhole(reader, files, name, width, height, bands);
            checkRead(reader, handle, files.resolve(name + ".full"), width, height, bands,
                    new Fixtures.Scene(width - 17, height - 11, 17, 11, 1.0), name + " along the last row and column");
            Fixtures.Buffer doubled = new Fixtures.Buffer();
            Check.equal(0, reader.readJ(handle, new Fixtures.Scene(0, 0, 2 * width, 2 * height, 2.0), doubled),
                    name + " at magnification 2");
            Check.equal(4 * width * height, doubled.band1.length, name + " at magnification 2: samples");
            Check.equal(0, reader.closeFileJ(handle), name + ": close");
        }
    }

    /**
     * A scene's width and height are rounded to its column and row counts while the buffer holds trunc(width) x
     * trunc(height) samples: a fraction of .5 or more asks for a column or row more than the buffer holds, and the
     * read fails with 50027, writing the fields as any failed read does (every sample 0); a smaller fraction reads
     * the truncated size.
     */
    static void fractionalSceneSizes(Path work, String folder) throws Exception {
        MrSidImageReader reader = new MrSidImageReader();
        long handle = reader.openFileJ(Path.of(folder).resolve("rgb.sid").toString());
        Check.isTrue(handle != 0, "rgb opened");
        Object[][] cases = {
            // width, height, status, samples
            {10.4, 10.4, 0, 100}, {10.5, 10.0, 50027, 100}, {10.0, 5.5, 50027, 50}, {47.5, 3.0, 50027, 141},
            {47.49, 3.0, 0, 141}, {64.0, 70.0, 0, 64 * 70},
        };
        for (Object[] c : cases) {
            String what = c[0] + " x " + c[1];
            Fixtures.Buffer buffer = new Fixtures.Buffer();
            int status = reader.readJ(handle, new Fixtures.Scene(0, 0, (Double) c[0], (Double) c[1], 1.0), buffer);
            Check.equal((Integer) c[2], status, what + ": status");
            Check.equal((Integer) c[3], buffer.band1.length, what + ": samples");
            Check.equal((Integer) c[3], buffer.mTotalNumPixels, what + ": pixels");
            boolean zero = true;
            for (int k = 0; k < 3; ++k)
                for (byte b : buffer.band(k)) zero &= b == 0;
            Check.equal(status != 0, zero, what + ": every sample 0 after a failed read");
        }
        Check.equal(0, reader.closeFileJ(handle), "rgb: close");
    }

    /**
     * Images with levels below 3 x 3 samples (small-WxH[-rgb].sid): at every magnification from the smallest to 2,
     * the whole level and its rows read 1 and 3 at a time equal the encoder's samples (.k for level k, .up at 2).
     */
    static void readsSmallLevels(Path work, String folder) throws Exception {
        MrSidImageReader reader = new MrSidImageReader();
        Path files = Path.of(folder);
        // name, width, height, levels, bands
        Object[][] images = {{"small-5x2-rgb", 5, 2, 1, 3}, {"small-2x9", 2, 9, 0, 1}, {"small-7x1", 7, 1, 2, 1},
            {"small-1x9", 1, 9, 3, 1}, {"small-9x1-rgb", 9, 1, 3, 3}, {"small-3x3", 3, 3, 3, 1},
            {"small-4x9-rgb", 4, 9, 3, 3}, {"small-16x8", 16, 8, 2, 1}};
        for (Object[] image : images) {
            String name = (String) image[0];
            int levels = (Integer) image[3];
            int bands = (Integer) image[4];
            long handle = reader.openFileJ(files.resolve(name + ".sid").toString());
            Check.isTrue(handle != 0 && handle != -1, name + ": opened");
            Check.equal(levels, reader.getNumLevelsJ(handle), name + ": levels");
            Check.equal(Math.scalb(1.0, -levels), reader.getMinMagnificationJ(handle),
                    name + ": minimum magnification");
            for (int k = -1; k <= levels; k++) {
                double mag = Math.scalb(1.0, -k);
                Path expected = files.resolve(name + "." + (k < 0 ? "up" : Integer.toString(k)));
                int width = reader.getDimsAtMagWidth(handle, mag);
                int height = reader.getDimsAtMagHeight(handle, mag);
                for (int rows : new int[] {height, 1, 3}) {
                    for (int y = 0; y < height; y += rows) {
                        checkRead(reader, handle, expected, width, height, bands,
                                new Fixtures.Scene(0, y, width, Math.min(rows, height - y), mag),
                                name + " at " + mag + ", rows " + y + " of " + rows);
                    }
                }
            }
            Check.equal(0, reader.closeFileJ(handle), name + ": close");
        }
    }

    /**
     * A file of four images read as one: image 5 (48 x 40) at (0, 0), image 2 (48 x 40) at (64, 0), image 9
     * (32 x 24 pixels of two units) at (16, 40) and image 1 (40 x 32) at (32, 24) drawn last, on a grid of one
     * unit a pixel from (1000, 5000) downwards.
     */
    static void readsComposite(Path work, String folder) throws Exception {
        MrSidImageReader reader = new MrSidImageReader();
        Path files = Path.of(folder);
        long handle = reader.openFileJ(files.resolve("composite.sid").toString());
        Check.isTrue(handle != 0 && handle != -1, "composite: opened");
        Check.equal(112, reader.getWidthJ(handle), "composite: width");
        Check.equal(88, reader.getHeightJ(handle), "composite: height");
        Check.equal(3, reader.getNumLevelsJ(handle), "composite: levels");
        Check.equal(1.0 / 16, reader.getMinMagnificationJ(handle), "composite: minimum magnification");
        Check.equal(Math.scalb(1.0, 21), reader.getMaxMagnificationJ(handle), "composite: maximum magnification");
        Check.equal(56, reader.getDimsAtMagWidth(handle, 0.5), "composite: width at 1/2");
        Check.equal(44, reader.getDimsAtMagHeight(handle, 0.5), "composite: height at 1/2");
        Fixtures.Geo geo = new Fixtures.Geo();
        Check.equal(0, reader.getGeoCoordJ(handle, geo), "composite: geo-coordinate status");
        geo.check(1000, 5000, 1, -1, 0, 0, "composite");
        Path full = files.resolve("composite.full");
        Path half = files.resolve("composite.half");
        checkRead(reader, handle, full, 112, 88, 3, new Fixtures.Scene(0, 0, 112, 88, 1.0), "composite whole");
        checkRead(reader, handle, full, 112, 88, 3, new Fixtures.Scene(40, 20, 50, 50, 1.0),
                "composite across members");
        checkRead(reader, handle, half, 56, 44, 3, new Fixtures.Scene(0, 0, 56, 44, 0.5),
                "composite at magnification 1/2");
        checkRead(reader, handle, half, 56, 44, 3, new Fixtures.Scene(10, 6, 30, 25, 0.5),
                "composite across members at magnification 1/2");
        Check.equal(0, reader.closeFileJ(handle), "composite: close");
        FailureScenarios.checkRefused(reader, handle, "composite after close");
        Check.equal(0L, reader.openFileJ(files.resolve("empty.sid").toString()), "a file listing no image");
    }

    /**
     * The four-member composite read as a map viewer reads it, at magnifications between the powers of two:
     * every one-row strip and a set of windows through readJ equal the same rows and columns of the whole
     * image read at that magnification.
     */
    static void compositeWindows(Path work, String folder) throws Exception {
        MrSidImageReader reader = new MrSidImageReader();
        long handle = reader.openFileJ(Path.of(folder).resolve("composite.sid").toString());
        Check.isTrue(handle != 0 && handle != -1, "composite: opened");
        java.util.Random random = new java.util.Random(38);
        for (double mag : new double[] {0.4628, 0.75, 1.5}) {
            int width = reader.getDimsAtMagWidth(handle, mag);
            int height = reader.getDimsAtMagHeight(handle, mag);
            Fixtures.Buffer whole = new Fixtures.Buffer();
            Check.equal(0, reader.readJ(handle, new Fixtures.Scene(0, 0, width, height, mag), whole),
                    "whole image at " + mag);
            for (int y = 0; y < height; y++) {
                checkCrop(reader, handle, whole, width, 0, y, width, 1, mag);
            }
            for (int k = 0; k < 20; k++) {
                int x = random.nextInt(width);
                int y = random.nextInt(height);
                checkCrop(reader, handle, whole, width, x, y, 1 + random.nextInt(width - x),
                        1 + random.nextInt(height - y), mag);
            }
        }
        Check.equal(0, reader.closeFileJ(handle), "composite: close");
    }

    private static void checkCrop(MrSidImageReader reader, long handle, Fixtures.Buffer whole, int wholeWidth, int x,
            int y, int width, int height, double mag) {
        String what = "window (" + x + ", " + y + ", " + width + " x " + height + ") at " + mag;
        Fixtures.Buffer window = new Fixtures.Buffer();
        Check.equal(0, reader.readJ(handle, new Fixtures.Scene(x, y, width, height, mag), window), what + ": status");
        for (int k = 0; k < 3; k++) {
            byte[] crop = new byte[width * height];
            for (int j = 0; j < height; j++) {
                System.arraycopy(whole.band(k), (y + j) * wholeWidth + x, crop, j * width, width);
            }
            Check.isTrue(Arrays.equals(crop, window.band(k)), what + ": band " + (k + 1) + " is the crop");
        }
    }

    /**
     * Generation-3 images below and above an embedded generation-2 image, read as one (72 x 44, one band, 3
     * levels): the composition at magnification 1, the C++ read at 1/2.
     */
    static void readsMixedComposite(Path work, String folder) throws Exception {
        MrSidImageReader reader = new MrSidImageReader();
        long handle = openAndReadWhole(reader, Path.of(folder), "mixed", 72, 44, 1);
        Check.equal(0, reader.closeFileJ(handle), "mixed: close");
    }

    static void corruptGeneration3(Path work, String folder) throws Exception {
        MrSidImageReader reader = new MrSidImageReader();
        long handle = reader.openFileJ(Path.of(folder).resolve("corrupt.sid").toString());
        if (handle == 0) {
            return;  // refused when opened: fine too
        }
        Fixtures.Buffer buffer = new Fixtures.Buffer();
        int status = reader.readJ(handle, new Fixtures.Scene(0, 0, 75, 53, 1.0), buffer);
        // Damaged coded bytes decode to some pixels or fail the read; either
        // way the call returns and the reader closes.
        Check.isTrue(status >= 0, "corrupt: read returns");
        Check.equal(0, reader.closeFileJ(handle), "corrupt: close");
    }

    /**
     * Generation-2 files written by the test encoder: readJ at magnifications
     * 1, 1/2 and 2 gives the samples of the C++ read of the same scene, and at
     * 1 the original pixels within the round trip's tolerance (exactly for the
     * fine undithered file).
     */
    static void readsGeneration2(Path work, String folder) throws Exception {
        MrSidImageReader reader = new MrSidImageReader();
        Path files = Path.of(folder);
        Object[][] images = {{"g2fine", 64, 48, 1}, {"g2rgb", 53, 41, 3}};
        for (Object[] image : images) {
            String name = (String) image[0];
            int width = (Integer) image[1];
            int height = (Integer) image[2];
            int bands = (Integer) image[3];
            long handle = openAndReadWhole(reader, files, name, width, height, bands);
            checkRead(reader, handle, files.resolve(name + ".full"), width, height, bands,
                    new Fixtures.Scene(7, 5, width - 7, height - 5, 1.0),
                    name + " from an odd row to the last row and column");
            checkRead(reader, handle, files.resolve(name + ".double"), 2 * width, 2 * height, bands,
                    new Fixtures.Scene(0, 0, 2 * width, 2 * height, 2.0), name + " at magnification 2");

            int tolerance = Integer.parseInt(Files.readString(files.resolve(name + ".tol")).trim());
            if (name.equals("g2fine")) {
                Check.equal(0, tolerance, name + ": exact");
            }
            Fixtures.Buffer buffer = new Fixtures.Buffer();
            Check.equal(0, reader.readJ(handle, new Fixtures.Scene(0, 0, width, height, 1.0), buffer), name + ": read");
            byte[][] original = expectedBands(files.resolve(name + ".orig"), width, height, bands, 0, 0, width, height);
            for (int k = 0; k < bands; k++) {
                byte[] got = buffer.band(k);
                for (int i = 0; i < width * height; i++) {
                    int difference = Math.abs((got[i] & 0xFF) - (original[k][i] & 0xFF));
                    if (difference > tolerance) {
                        Check.isTrue(false, name + ": band " + (k + 1) + " sample " + i + " off by " + difference);
                    }
                }
            }
            Check.equal(0, reader.closeFileJ(handle), name + ": close");
        }
    }

    /**
     * A generation-2 file whose coded bytes are damaged: the decoder fails inside the library (the
     * failure travels as a C++ exception, thrown and caught there), readJ answers a status, and the
     * library goes on reading an intact file.
     */
    static void damagedGeneration2(Path work, String folder) throws Exception {
        MrSidImageReader reader = new MrSidImageReader();
        Path files = Path.of(folder);
        long handle = reader.openFileJ(files.resolve("g2damaged.sid").toString());
        Check.isTrue(handle != 0, "damaged: opened");
        Fixtures.Buffer buffer = new Fixtures.Buffer();
        int status = reader.readJ(handle, new Fixtures.Scene(0, 0, 64, 48, 1.0), buffer);
        Check.isTrue(status != 0, "damaged: the read fails");
        Check.equal(0, reader.closeFileJ(handle), "damaged: close");
        long intact = openAndReadWhole(reader, files, "g2fine", 64, 48, 1);
        Check.equal(0, reader.closeFileJ(intact), "intact: close");
    }

    /** Scenes of huge-subblocks.sid (grey, subblocks of 8192) whose working memory passes 512 MiB. */
    static final Fixtures.Scene[] HUGE_SUBBLOCK_SCENES = {
        new Fixtures.Scene(0, 0, 1, 1, 1.0), new Fixtures.Scene(4000, 4000, 64, 64, 0.5),
    };

    /**
     * With the read memory budget at its default, or RASTREL_READ_MEMORY_MIB malformed (the test sets it in
     * this JVM's environment), every read of huge-subblocks.sid is refused with 2012.
     */
    static void refusesAboveTheReadMemoryBudget(Path work, String folder) throws Exception {
        readHugeSubblocks(folder, 2012);
    }

    /**
     * With RASTREL_READ_MEMORY_MIB=4096 in this JVM's environment the same reads of huge-subblocks.sid (no
     * coded planes) give status 0 and zeros.
     */
    static void readsWithinASetReadMemoryBudget(Path work, String folder) throws Exception {
        readHugeSubblocks(folder, 0);
    }

    /** Reads every scene of HUGE_SUBBLOCK_SCENES, each answering `expected`; a read that succeeds gives zeros. */
    private static void readHugeSubblocks(String folder, int expected) throws Exception {
        MrSidImageReader reader = new MrSidImageReader();
        long handle = reader.openFileJ(Path.of(folder).resolve("huge-subblocks.sid").toString());
        Check.isTrue(handle != 0 && handle != -1, "huge-subblocks: opened");
        for (Fixtures.Scene scene : HUGE_SUBBLOCK_SCENES) {
            String what = "huge-subblocks " + (int) scene.mWidth + " x " + (int) scene.mHeight + " at "
                    + scene.mMagnification;
            Fixtures.Buffer buffer = new Fixtures.Buffer();
            Check.equal(expected, reader.readJ(handle, scene, buffer), what + ": status");
            if (expected != 0) {
                continue;
            }
            Check.equal(1, buffer.mNumBands, what + ": bands");
            byte[] zeros = new byte[(int) (scene.mWidth * scene.mHeight)];
            Check.isTrue(Arrays.equals(zeros, buffer.band1), what + ": zeros");
        }
        Check.equal(0, reader.closeFileJ(handle), "huge-subblocks: close");
    }

    /**
     * Files at the edges of what the readers report, through the exports: sizes at magnifications in and out
     * of each reader's range (-1 where the reader refuses), and headers of impossible sizes and a block table
     * whose size wraps 64 bits refused at opening, without the resident memory growing by more than 16 MiB.
     */
    static void sizesAtTheirLimits(Path work, String folder) throws Exception {
        MrSidImageReader reader = new MrSidImageReader();
        Path files = Path.of(folder);
        // name, width, height, levels; every file 2^18 at most (4096 x 2^19 passes 2^31 - 1).
        Object[][] wide = {{"wide-g3", 64, 2}, {"wide-g2", 64, 2}, {"wide-composite", 32, 1}};
        for (Object[] w : wide) {
            String name = (String) w[0];
            int height = (Integer) w[1];
            int levels = (Integer) w[2];
            long handle = reader.openFileJ(files.resolve(name + ".sid").toString());
            Check.isTrue(handle != 0 && handle != -1, name + ": opened");
            double min = Math.scalb(1.0, -levels);
            Check.equal(min, reader.getMinMagnificationJ(handle), name + ": minimum magnification");
            Check.equal(Math.scalb(1.0, 18), reader.getMaxMagnificationJ(handle), name + ": maximum magnification");
            // magnification, width, height (-1: refused)
            double[][] rows = {
                {Double.NaN, -1, -1}, {Double.POSITIVE_INFINITY, -1, -1}, {-1, -1, -1}, {0, -1, -1},
                {min / 2, -1, -1}, {min, 4096 >> levels, height >> levels}, {1, 4096, height},
                {Math.scalb(1.0, 18), 1 << 30, height << 18}, {Math.scalb(1.0, 19), -1, -1},
                {Math.scalb(1.0, 20), -1, -1},
            };
            for (double[] row : rows) {
                String what = name + " at " + row[0];
                Check.equal((int) row[1], reader.getDimsAtMagWidth(handle, row[0]), what + ": width");
                Check.equal((int) row[2], reader.getDimsAtMagHeight(handle, row[0]), what + ": height");
            }
            Check.equal(0, reader.closeFileJ(handle), name + ": close");
        }
        for (String name : new String[] {"g3-width-0", "g3-width-2^31", "g2-height-0", "g2-width-2^31-1", "wrap-g2",
                "wrap-composite"}) {
            long before = peakResidentKiB();
            Check.equal(0L, reader.openFileJ(files.resolve(name + ".sid").toString()), name + ": refused");
            long grown = peakResidentKiB() - before;
            Check.isTrue(grown < 16 * 1024, name + ": peak resident memory grew by " + grown + " KiB");
        }
    }

    /** The process's peak resident memory (VmHWM) in KiB. */
    static long peakResidentKiB() throws Exception {
        for (String line : Files.readAllLines(Path.of("/proc/self/status"))) {
            if (line.startsWith("VmHWM:")) {
                return Long.parseLong(line.replaceAll("[^0-9]", ""));
            }
        }
        throw new IllegalStateException("no VmHWM in /proc/self/status");
    }
}
