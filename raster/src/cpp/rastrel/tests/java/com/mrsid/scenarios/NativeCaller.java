package com.mrsid.scenarios;

import com.mrsid.LTIImage;

/**
 * Calls the bridge's readJ from native code, through the test library whose path the scenario is given, so that
 * its status is seen even when it leaves a Java exception pending (a Java caller then sees only the exception).
 */
final class NativeCaller {
    private final String bridgeLibrary = System.getProperty(LTIImage.LIBRARY_PROPERTY);

    NativeCaller(String callerLibrary) {
        System.load(callerLibrary);
    }

    /** The status readJ returns; the exception it left pending, cleared, goes to thrown[0]. */
    int readJ(long handle, Object scene, Object sceneBuffer, Throwable[] thrown) {
        return readJ(bridgeLibrary, handle, scene, sceneBuffer, thrown);
    }

    private static native int readJ(String library, long handle, Object scene, Object sceneBuffer,
            Throwable[] thrown);
}
