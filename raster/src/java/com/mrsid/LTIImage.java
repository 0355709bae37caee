package com.mrsid;

/**
 * Queries on an image opened by {@link MrSidImageReader#openFileJ}.
 *
 * <p>Every method takes the handle {@code openFileJ} returned. A handle that is
 * 0, -1, closed or never returned is refused: the queries answer 0 (0.0 for
 * magnifications, -1 for the sizes at a magnification, 1 for
 * {@link #getGeoCoordJ}) and write nothing. Calls on one handle are taken one
 * at a time; different handles may be used from different threads.
 *
 * <p>Loading this class loads the native library: the file named by the
 * system property {@code com.mrsid.library} when it is set, else
 * {@code librastrel.so} from {@code java.library.path}.
 */
public class LTIImage {

    /** System property naming the native library file to load instead of librastrel.so. */
    public static final String LIBRARY_PROPERTY = "com.mrsid.library";

    static {
        String library = System.getProperty(LIBRARY_PROPERTY);
        if (library != null) {
            System.load(library);
        } else {
            System.loadLibrary("rastrel");
        }
    }

    /** Width of the image in pixels at full resolution. */
    public native int getWidthJ(long handle);

    /** Height of the image in pixels at full resolution. */
    public native int getHeightJ(long handle);

    /** Smallest magnification at which the image can be read. */
    public native double getMinMagnificationJ(long handle);

    /** Largest magnification at which the image can be read. */
    public native double getMaxMagnificationJ(long handle);

    /** Width of the image at the magnification; -1 when it cannot be read there. */
    public native int getDimsAtMagWidth(long handle, double magnification);

    /** Height of the image at the magnification; -1 when it cannot be read there. */
    public native int getDimsAtMagHeight(long handle, double magnification);

    /**
     * Writes the image's geo-coordinate into the double fields {@code xUL},
     * {@code yUL}, {@code xRot}, {@code yRot}, {@code xRes} and {@code yRes} of
     * the object (fields it lacks are skipped; a NoSuchFieldError follows the
     * call). Returns 0, or 1 with nothing written.
     */
    public native int getGeoCoordJ(long handle, Object geoCoord);
}
