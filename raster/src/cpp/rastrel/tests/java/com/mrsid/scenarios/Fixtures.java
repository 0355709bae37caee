package com.mrsid.scenarios;

/** Java objects with the fields the bridge reads and writes. */
final class Fixtures {
    private Fixtures() {}

    static final int UNTOUCHED = -7;

    static class Geo {
        double xUL = -1, yUL = -1, xRot = -1, yRot = -1, xRes = -1, yRes = -1;

        void check(double x, double y, double xResolution, double yResolution, double xRotation,
                double yRotation, String what) {
            Check.equal(x, xUL, what + " xUL");
            Check.equal(y, yUL, what + " yUL");
            Check.equal(xResolution, xRes, what + " xRes");
            Check.equal(yResolution, yRes, what + " yRes");
            Check.equal(xRotation, xRot, what + " xRot");
            Check.equal(yRotation, yRot, what + " yRot");
        }
    }

    /** The geo fields live in the base class; the bridge is handed the subclass. */
    static final class GeoChild extends Geo {
        String label = "child";
    }

    static final class Scene {
        double mUpperLeftX, mUpperLeftY, mWidth, mHeight, mMagnification;

        Scene(double x, double y, double width, double height, double magnification) {
            mUpperLeftX = x;
            mUpperLeftY = y;
            mWidth = width;
            mHeight = height;
            mMagnification = magnification;
        }
    }

    /** A scene whose width has the wrong type: the bridge cannot find a double mWidth. */
    static final class SceneWithIntWidth {
        double mUpperLeftX = 0, mUpperLeftY = 0, mHeight = 10, mMagnification = 1;
        int mWidth = 10;
    }

    static class Buffer {
        byte[] band1, band2, band3;
        int mTotalNumColumns = UNTOUCHED, mTotalNumRows = UNTOUCHED, mWindowRowOffset = UNTOUCHED,
            mWindowColumnOffset = UNTOUCHED, mWindowNumRows = UNTOUCHED, mWindowNumColumns = UNTOUCHED,
            mTotalNumPixels = UNTOUCHED, mNumBands = UNTOUCHED;

        byte[] band(int k) {
            return k == 0 ? band1 : k == 1 ? band2 : band3;
        }

        void checkUntouched(String what) {
            Check.isTrue(band1 == null && band2 == null && band3 == null, what + ": bands untouched");
            for (int value : new int[] {mTotalNumColumns, mTotalNumRows, mWindowRowOffset, mWindowColumnOffset,
                    mWindowNumRows, mWindowNumColumns, mTotalNumPixels, mNumBands}) {
                Check.equal(UNTOUCHED, value, what + ": fields untouched");
            }
        }
    }

    static final class BufferWithoutTotal {
        byte[] band1, band2, band3;
        int mTotalNumColumns = UNTOUCHED, mTotalNumRows = UNTOUCHED, mWindowRowOffset = UNTOUCHED,
            mWindowColumnOffset = UNTOUCHED, mWindowNumRows = UNTOUCHED, mWindowNumColumns = UNTOUCHED,
            mNumBands = UNTOUCHED;
    }
}
