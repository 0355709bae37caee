package com.mrsid;

/** Reading scenes of an image opened by {@link MrSidImageReader#openFileJ}. */
public class LTIImageStage extends LTIImage {

    /**
     * Decodes a scene into three byte bands.
     *
     * <p>The scene object has the double fields {@code mUpperLeftX},
     * {@code mUpperLeftY}, {@code mWidth}, {@code mHeight} (in pixels of the
     * image at the scene's magnification) and {@code mMagnification}. The
     * buffer object receives the byte[] fields {@code band1} to {@code band3}
     * (trunc(mWidth) x trunc(mHeight) samples each, row after row; bands the
     * image lacks are zero) and the int fields {@code mTotalNumColumns},
     * {@code mTotalNumRows}, {@code mWindowRowOffset},
     * {@code mWindowColumnOffset}, {@code mWindowNumRows},
     * {@code mWindowNumColumns}, {@code mTotalNumPixels} and {@code mNumBands}.
     *
     * <p>Returns 0 on success. A read that fails writes the fields all the
     * same (pixels not decoded are 0) and returns the read's status. Refused
     * before anything is written: 1 for a null argument or an unknown handle,
     * 50027 for a width or height that is not finite or below 1, 50015 for a
     * magnification that is not finite or not above 0, 8 for a scene too large
     * for Java arrays, 50018 or 50016 for an image that is not 1 to 3 bands of
     * unsigned bytes. Missing fields are skipped and a NoSuchFieldError follows
     * the call.
     */
    public native int readJ(long handle, Object scene, Object sceneBuffer);
}
