package com.mrsid.scenarios;

import java.nio.file.Path;

import com.mrsid.MrSidImageReader;

/** Scenes read through readJ, checked sample by sample against the stand-in's formula. */
final class ReadScenarios {
    private ReadScenarios() {}

    /**
     * The buffer holds the scene: geometry fields, and every sample of the
     * first rowsPainted rows of the scene as the formula gives it; samples
     * outside the scene, below those rows or in bands the image lacks are 0.
     */
    static void checkBuffer(Fixtures.Buffer buffer, Fixtures.Scene s, int numBands, long rowsPainted, String what) {
        int columns = (int) s.mWidth;
        int rows = (int) s.mHeight;
        Check.equal(columns, buffer.mTotalNumColumns, what + " mTotalNumColumns");
        Check.equal(rows, buffer.mTotalNumRows, what + " mTotalNumRows");
        Check.equal(0, buffer.mWindowRowOffset, what + " mWindowRowOffset");
        Check.equal(0, buffer.mWindowColumnOffset, what + " mWindowColumnOffset");
        Check.equal(rows, buffer.mWindowNumRows, what + " mWindowNumRows");
        Check.equal(columns, buffer.mWindowNumColumns, what + " mWindowNumColumns");
        Check.equal(columns * rows, buffer.mTotalNumPixels, what + " mTotalNumPixels");
        Check.equal(numBands, buffer.mNumBands, what + " mNumBands");
        checkSamples(new byte[][] {buffer.band1, buffer.band2, buffer.band3}, s, numBands, rowsPainted, what);
    }

    static void checkSamples(byte[][] bands, Fixtures.Scene s, int numBands, long rowsPainted, String what) {
        int columns = (int) s.mWidth;
        int rows = (int) s.mHeight;
        long firstColumn = Images.round(s.mUpperLeftX);
        long firstRow = Images.round(s.mUpperLeftY);
        long sceneColumns = Images.round(s.mUpperLeftX + s.mWidth) - firstColumn;
        long sceneRows = Math.min(Images.round(s.mUpperLeftY + s.mHeight) - firstRow, rowsPainted);
        int level = Images.level(s.mMagnification);
        for (int k = 0; k < 3; k++) {
            Check.equal(columns * rows, bands[k].length, what + " band " + (k + 1) + " length");
            for (int r = 0; r < rows; r++) {
                for (int c = 0; c < columns; c++) {
                    boolean painted = k < numBands && c < sceneColumns && r < sceneRows;
                    int expected = painted ? Images.sample(k, firstColumn + c, firstRow + r, level) : 0;
                    int actual = bands[k][r * columns + c] & 0xFF;
                    if (expected != actual) {
                        throw new AssertionError(what + ": band " + (k + 1) + " column " + c + " row " + r
                                + ": expected " + expected + " but was " + actual);
                    }
                }
            }
        }
    }

    static void table(Path work, String argument) throws Exception {
        Path rgb = Images.standIn(work, "rgb.sid", 3, "width=640 height=480 bands=3 levels=4");
        Path grey = Images.standIn(work, "grey.sid", 2, "width=640 height=480 bands=1 levels=4");
        Object[][] cases = {
            // file, bands, scene
            {rgb, 3, new Fixtures.Scene(0, 0, 640, 480, 1.0), "whole image"},
            {rgb, 3, new Fixtures.Scene(100, 37, 200, 150, 1.0), "sub-scene"},
            {rgb, 3, new Fixtures.Scene(0, 0, 320, 240, 0.5), "whole image at magnification 0.5"},
            {rgb, 3, new Fixtures.Scene(13, 7, 40, 30, 0.25), "sub-scene at magnification 0.25"},
            {rgb, 3, new Fixtures.Scene(0, 0, 100, 50, 1.0), "100 x 50"},
            {rgb, 3, new Fixtures.Scene(0.6, 0.6, 10.5, 10.5, 1.0), "10.5 x 10.5 at (0.6, 0.6)"},
            {grey, 1, new Fixtures.Scene(5, 9, 64, 100, 1.0), "one band"},
        };
        MrSidImageReader reader = new MrSidImageReader();
        for (Object[] c : cases) {
            long handle = reader.openFileJ(c[0].toString());
            Check.isTrue(handle != 0, c[3] + ": opened");
            Fixtures.Buffer buffer = new Fixtures.Buffer();
            Fixtures.Scene scene = (Fixtures.Scene) c[2];
            Check.equal(0, reader.readJ(handle, scene, buffer), c[3] + ": status");
            checkBuffer(buffer, scene, (Integer) c[1], Long.MAX_VALUE, (String) c[3]);
            Check.equal(0, reader.closeFileJ(handle), c[3] + ": close");
        }

        // The stride of the planes is trunc(10.5 x 10.5) = 110 while the
        // arrays hold 10 x 10 samples: the second band starts at byte 110 of
        // the block, so it still holds the second band's samples.
        long handle = reader.openFileJ(rgb.toString());
        Fixtures.Buffer buffer = new Fixtures.Buffer();
        Check.equal(0, reader.readJ(handle, new Fixtures.Scene(0.6, 0.6, 10.5, 10.5, 1.0), buffer), "fractional");
        Check.equal(100, buffer.band2.length, "fractional band 2 length");
        Check.equal(Images.sample(1, 1, 1, 0), buffer.band2[0] & 0xFF, "fractional band 2 first sample");
        reader.closeFileJ(handle);
    }
}
