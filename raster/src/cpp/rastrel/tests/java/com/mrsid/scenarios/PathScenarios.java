package com.mrsid.scenarios;

import java.nio.file.Files;
import java.nio.file.Path;

import com.mrsid.MrSidImageReader;

/** Paths outside ASCII reach the file; paths that are not well-formed text name no file. */
final class PathScenarios {
    private PathScenarios() {}

    static void nonAscii(Path work, String argument) throws Exception {
        MrSidImageReader reader = new MrSidImageReader();
        String[] names = {"Bäume Ölmühle.sid", "日本の川.sid", "\uD83C\uDF32 forest \uD83D\uDE00.sid", "ÿ\u0080\u07FF\uFFFD.sid"};
        for (String name : names) {
            Path dir = work.resolve("dir " + name.substring(0, 2));
            Path file = Images.standIn(dir, name, 3, "width=33 height=22");
            Check.isTrue(Files.exists(file), name + " written");
            long handle = reader.openFileJ(file.toString());
            Check.isTrue(handle != 0, name + " opened");
            Check.equal(33, reader.getWidthJ(handle), name + " width");
            reader.closeFileJ(handle);
        }
    }

    static void illFormed(Path work, String argument) throws Exception {
        MrSidImageReader reader = new MrSidImageReader();
        String prefix = Images.standIn(work, "lone", 3, "").toString();
        // What a converter that replaced the lone surrogate would open.
        Images.standIn(work, "lone\uFFFD", 3, "");
        long handle = reader.openFileJ(prefix);
        Check.isTrue(handle != 0, "the prefix file opens");
        reader.closeFileJ(handle);
        String[] paths = {prefix + "\uD800", prefix + "\uDC00", prefix + "\uDC00\uD800", prefix + "\uD800x",
            prefix + "\u0000", prefix + "\u0000.sid"};
        for (String path : paths) {
            Check.equal(0L, reader.openFileJ(path), "ill-formed path ending " + (int) path.charAt(path.length() - 1));
        }
    }
}
