package com.mrsid.scenarios;

import java.nio.file.Path;

import com.mrsid.MrSidImageReader;

/** Size, levels, magnifications and geo-coordinates of stand-in images. */
final class PropertyScenarios {
    private PropertyScenarios() {}

    /** Ceiling of the size times the magnification. */
    static int ceilingRule(int size, double magnification) {
        return (int) Math.ceil(size * magnification);
    }

    static void properties(Path work, String argument) throws Exception {
        MrSidImageReader reader = new MrSidImageReader();
        for (int version : new int[] {1, 2, 3}) {
            Path file = Images.standIn(work, "v" + version + ".sid", version, "width=640 height=480 bands=3 levels=4");
            long handle = reader.openFileJ(file.toString());
            String what = "version " + version;
            Check.isTrue(handle != 0 && handle != -1, what + ": opened");
            Check.equal(640, reader.getWidthJ(handle), what + " width");
            Check.equal(480, reader.getHeightJ(handle), what + " height");
            Check.equal(4, reader.getNumLevelsJ(handle), what + " levels");
            Check.equal(1.0 / 16, reader.getMinMagnificationJ(handle), what + " minimum magnification");
            Check.equal(1.0, reader.getMaxMagnificationJ(handle), what + " maximum magnification");
            for (double magnification : new double[] {1.0, 0.5, 1.0 / 16}) {
                Check.equal(ceilingRule(640, magnification), reader.getDimsAtMagWidth(handle, magnification),
                    what + " width at " + magnification);
                Check.equal(ceilingRule(480, magnification), reader.getDimsAtMagHeight(handle, magnification),
                    what + " height at " + magnification);
            }
            for (double magnification : new double[] {2.0, Double.NaN, 1.0 / 32, 0.0, -1.0}) {
                Check.equal(-1, reader.getDimsAtMagWidth(handle, magnification), what + " width at " + magnification);
                Check.equal(-1, reader.getDimsAtMagHeight(handle, magnification), what + " height at " + magnification);
            }
            Check.equal(0, reader.closeFileJ(handle), what + " close");
        }

        Path odd = Images.standIn(work, "odd.sid", 3, "width=101 height=51 bands=3 levels=2");
        long handle = reader.openFileJ(odd.toString());
        Check.equal(51, reader.getDimsAtMagWidth(handle, 0.5), "101 at 0.5");
        Check.equal(26, reader.getDimsAtMagHeight(handle, 0.5), "51 at 0.5");
        Check.equal(2, reader.getNumLevelsJ(handle), "levels");
        reader.closeFileJ(handle);
    }

    static void geoCoord(Path work, String argument) throws Exception {
        MrSidImageReader reader = new MrSidImageReader();
        Path plain = Images.standIn(work, "plain.sid", 3, "");
        final long handle = reader.openFileJ(plain.toString());
        Fixtures.GeoChild implicit = new Fixtures.GeoChild();
        Check.equal(0, reader.getGeoCoordJ(handle, implicit), "implicit status");
        implicit.check(0, 479, 1, -1, 0, 0, "implicit");
        Check.throwsNoSuchField(() -> reader.getGeoCoordJ(handle, new Object()), "object without the fields");
        reader.closeFileJ(handle);

        Path placed = Images.standIn(work, "placed.sid", 2, "geo=500000.5,4100000.25,0.5,-0.75,0.125,-0.0625");
        long placedHandle = reader.openFileJ(placed.toString());
        Fixtures.Geo geo = new Fixtures.Geo();
        Check.equal(0, reader.getGeoCoordJ(placedHandle, geo), "explicit status");
        geo.check(500000.5, 4100000.25, 0.5, -0.75, 0.125, -0.0625, "explicit");
        Check.equal(1, reader.getGeoCoordJ(placedHandle, null), "null object");
        reader.closeFileJ(placedHandle);
    }
}
