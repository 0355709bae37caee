package quorvel.ridizavacore.scenarios;

import static quorvel.ridizavacore.RIDizavaAdapter.*;

import java.nio.file.Path;
import java.util.Arrays;

import quorvel.ridizavacore.RIDizavaResult;

/** Building a reach - junction - reservoir network through the exports (the fuzz driver builds it too). */
public final class NetworkScenarios {
    private NetworkScenarios() {}

    static final int END = Integer.MAX_VALUE;

    /** Runs one call and requires success. */
    public interface Call {
        void run(RIDizavaResult r);
    }

    public static void ok(String what, Call call) {
        RIDizavaResult r = new RIDizavaResult();
        call.run(r);
        Check.equal(0, r.id, what + " (" + r.message + ")");
    }

    static void start(Path log, int units) {
        ok("log name", r -> jniSetLogFilename(log.toString(), log.toString().length(), r));
        ok("init", r -> jniInit(units, r));
    }

    static int[] faces(int... list) {
        int[] row = new int[12];
        Arrays.fill(row, END);
        System.arraycopy(list, 0, row, 0, list.length);
        return row;
    }

    /** The network every scenario here starts from, in the order the engine needs. */
    public static void buildNetwork() {
        ok("run window", r -> jniSetRunTimeInfo("2000-01-01, 00:00", "2000-01-01, 02:00", 3600.0, 1800.0, r));
        ok("subdomain ids", r -> jniSetWQSubdomainIds(2, new int[] {1, 3}, r));
        ok("reach name", r -> jniSetSubDomainName(1, "Upper reach", 11, r));
        ok("lake name", r -> jniSetSubDomainName(3, "Lake and more text", 4, r));
        ok("reach geometry", r -> jniSetSubDomainGeo(1, 1, 2, 3, 1, new int[][] {{-1, 0}, {0, 1}, {1, -1}},
                new int[][] {faces(0, 1), faces(1, 2)}, new int[] {10, 11}, new double[] {100.0, 300.0}, r));
        ok("lake geometry", r -> jniSetSubDomainGeo(3, 2, 2, 2, 0, new int[][] {{-1, 0}, {1, -1}},
                new int[][] {faces(0), faces(1)}, new int[] {12, 13}, new double[] {2.0, 3.0}, r));
        ok("routing", r -> jniSetReachRoutingInfo(1, 3, r));
        ok("lake tables", r -> jniSetResElevStorArea(3, 3, new double[][] {{100, 0}, {102, 20}, {105, 50}},
                3, new double[][] {{100, 5}, {102, 10}, {105, 10}}, 1, r));
        ok("junction ids", r -> jniSetWQSubdomainJunctionIds(1, new int[] {2}, r));
        ok("junction name", r -> jniSetJunctionName(2, "Confluence", 10, r));
        ok("boundary ids", r -> jniSetWQSubdomainBoundaryIds(4, new int[] {10, 11, 12, 13}, r));
        String[] names = {"Inflow", "Reach outlet", "Lake inflow", "Dam release"};
        for (int i = 0; i < 4; i++) {
            int id = 10 + i;
            String name = names[i];
            ok("boundary name " + id, r -> jniSetSubDomainBoundaryName(id, name, 400, r));
        }
        ok("inflow", r -> jniSetSubDomainBoundary(10, 1, new int[] {-1, 1}, r));
        ok("reach outlet", r -> jniSetSubDomainBoundary(11, 2, new int[] {1, 2}, r));
        ok("lake inflow", r -> jniSetSubDomainBoundary(12, 3, new int[] {2, 3}, r));
        ok("dam release", r -> jniSetSubDomainBoundary(13, 4, new int[] {3, -1}, r));
        ok("distance", r -> jniSetDistToResDam(12, 1500.0, r));
        ok("junction boundaries", r -> jniSetSubDomainJunction(2, 2, new int[] {11, 12}, r));
        ok("regions", r -> jniSetWQRegionIds(1, new int[] {7}, r));
        ok("reach region", r -> jniSetWQSubdomainRegion(1, 7, r));
        ok("lake region", r -> jniSetWQSubdomainRegion(3, 7, r));
        ok("stations", r -> jniSetMetStationIds(1, new int[] {5}, r));
        ok("station name", r -> jniSetMetStationName(5, "Airport", 7, r));
        ok("reach station", r -> jniSetWQSubdomainMetStation(1, 5, r));
        ok("lake station", r -> jniSetWQSubdomainMetStation(3, 5, r));
        ok("air temperature", r -> jniSetMetDataConstant(5, 2, 15.5, r));
        ok("solar series", r -> jniSetMetDataTimeSeries(5, 4, 5, new double[] {0, 100, 200, 150, 0}, 1, r));
        ok("mixing method", r -> jniSetResVertMixingMethod(3, 1, r));
        ok("stability", r -> jniSetDispersionStabilityParameters(3, 1e-5, 1.0, 0.5, r));
        ok("entrainment", r -> jniSetResEntrainment(12, 0.5, 0.1, 0.5, 45.0, r));
        ok("envelope", r -> jniSetResMaxInflowEnvelopeHeight(3, 10.0, r));
        ok("dispersion", r -> jniSetReachDispersionCoefs(1, 10.0, 30.0, r));
        ok("injection ids", r -> jniSetMassInjectionIds(1, new int[] {40}, r));
        ok("injection place", r -> jniSetMIGeometryReach(40, 1, false, 1, r));
        ok("injections", r -> jniInitializeMassInjections(r));
        ok("finalize initialization", r -> jniFinalizeInitialization(r));
    }

    /** The echoed compute log of the whole build equals the golden file. */
    static void goldenNetwork(Path dir, String golden) throws Exception {
        Path log = dir.resolve("compute.log");
        start(log, 2);
        buildNetwork();
        ok("finalize compute", r -> jniFinalizeCompute(r));
        Check.sameBytes(golden, log);
    }
}
