package com.mrsid;

/**
 * Opens and closes MrSID images (generations 2 and 3); the queries and reads
 * on the handle are those of {@link LTIImage} and {@link LTIImageStage}.
 */
public class MrSidImageReader extends LTIImageStage {

    /**
     * Opens the file and returns its handle, or 0 when the path is null or
     * not well-formed text, or the file cannot be opened as a MrSID image.
     */
    public native long openFileJ(String path);

    /**
     * Closes the image; the handle is refused from then on, whatever files
     * open after it (no handle is given out twice). Always returns 0.
     */
    public native int closeFileJ(long handle);

    /** Prints "Image height=H width=W" and a blank line to standard output. */
    public native void displayBoundingBox(long handle);

    /** Number of resolution levels of the image. */
    public native int getNumLevelsJ(long handle);
}
