package quorvel.ridizavacore.fuzz;

import java.io.IOException;
import java.nio.MappedByteBuffer;
import java.nio.channels.FileChannel;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;

/**
 * Where the child JVM is: episode, phase (0 the episode, 1 its replay) and step, kept in a mapped
 * file so that it outlives a JVM that dies in native code.
 */
final class Progress {
    private final MappedByteBuffer buffer;

    Progress(Path file) throws IOException {
        try (FileChannel channel = FileChannel.open(file, StandardOpenOption.CREATE, StandardOpenOption.READ,
                StandardOpenOption.WRITE)) {
            buffer = channel.map(FileChannel.MapMode.READ_WRITE, 0, 12);
        }
    }

    void at(int episode, int phase, int step) {
        buffer.putInt(0, episode);
        buffer.putInt(4, phase);
        buffer.putInt(8, step);
    }

    /** Episode, phase and step last written to the file, or null when there is none. */
    static int[] read(Path file) {
        try {
            byte[] bytes = java.nio.file.Files.readAllBytes(file);
            if (bytes.length < 12) return null;
            java.nio.ByteBuffer b = java.nio.ByteBuffer.wrap(bytes);
            return new int[] {b.getInt(0), b.getInt(4), b.getInt(8)};
        } catch (IOException e) {
            return null;
        }
    }
}
