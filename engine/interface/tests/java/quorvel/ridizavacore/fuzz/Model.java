package quorvel.ridizavacore.fuzz;

import static quorvel.ridizavacore.RIDizavaAdapter.*;

import java.util.Arrays;

import orvanta.example.RiverNetwork;
import quorvel.ridizavacore.RIDizavaResult;
import quorvel.ridizavacore.scenarios.NetworkScenarios;
import quorvel.ridizavacore.scenarios.ReservoirScenarios;

/**
 * The model kinds an episode starts from, built by the scenarios' own builders, with the ids and sizes
 * the argument generator draws on and the getters that make up a snapshot of the model.
 */
enum Model {
    /** The example's river network: two reaches of 4 cells, three junctions, a tracer (GC module). */
    RIVER(new int[] {1, 3}, new int[] {4, 4}, new int[] {5, 5}, new int[] {1, 1},
            new int[] {100, 101, 102, 103, 104, 105}, new int[] {0, 2, 4}, new int[] {1}, new int[0],
            new int[] {50}, new int[] {301}, 0, 0, 24, 4, 1.0),
    /** The hostile scenarios' reach and lake below a junction, no kinetics modules; it is not set up to compute. */
    NETWORK(new int[] {1, 3}, new int[] {2, 2}, new int[] {3, 2}, new int[] {1, 2}, new int[] {10, 11, 12, 13},
            new int[] {2}, new int[] {7}, new int[] {5}, new int[] {40}, new int[0], 0, 0, 2, 2, 30.0),
    /** The well-mixed lake with an outlet of two children and a control device, no constituents. */
    LAKE(new int[] {3}, new int[] {4}, new int[] {5}, new int[] {2}, new int[] {200, 201, 202}, new int[] {2},
            new int[] {1}, new int[] {5}, new int[0], new int[0], 1, 2, 24, 4, ReservoirScenarios.STORAGE),
    /** The same lake with temperature and a tracer (Temperature and GC modules). */
    LAKE_MODULES(new int[] {3}, new int[] {4}, new int[] {5}, new int[] {2}, new int[] {200, 201, 202},
            new int[] {2}, new int[] {1}, new int[] {5}, new int[0], new int[] {1, 301}, 1, 2, 24, 4,
            ReservoirScenarios.STORAGE);

    final int[] subdomains, cells, faces, types, boundaries, junctions, regions, stations, injections, constituents;
    final int devices, outletChildren, hours, substeps;
    final double storage;

    Model(int[] subdomains, int[] cells, int[] faces, int[] types, int[] boundaries, int[] junctions, int[] regions,
            int[] stations, int[] injections, int[] constituents, int devices, int outletChildren, int hours,
            int substeps, double storage) {
        this.subdomains = subdomains;
        this.cells = cells;
        this.faces = faces;
        this.types = types;
        this.boundaries = boundaries;
        this.junctions = junctions;
        this.regions = regions;
        this.stations = stations;
        this.injections = injections;
        this.constituents = constituents;
        this.devices = devices;
        this.outletChildren = outletChildren;
        this.hours = hours;
        this.substeps = substeps;
        this.storage = storage;
    }

    /** Builds the model on a fresh run; throws when a call of the build fails. */
    void build(String kineticsRoot) {
        switch (this) {
            case RIVER -> RiverNetwork.build(kineticsRoot, 2);
            case NETWORK -> NetworkScenarios.buildNetwork();
            case LAKE -> ReservoirScenarios.build(kineticsRoot, false);
            case LAKE_MODULES -> ReservoirScenarios.build(kineticsRoot, true);
        }
    }

    /** The water-quality steps of hydrologic step h, with the hydro levels they need; throws on a failure. */
    void advanceHour(int h) {
        if (this == RIVER) {
            RiverNetwork.run(h, h + 1);
            return;
        }
        if (h > 0 && this != NETWORK) ReservoirScenarios.hydro(3);
        for (int s = 0; s < substeps; s++) {
            int ss = s;
            ok("step " + h + "." + s, r -> jniComputeStep(h, ss, r));
        }
    }

    /** A valid flow split of the lake's control device, when the model has one; throws on a failure. */
    void splitDeviceFlows() {
        if (this != LAKE_MODULES) return;
        ok("device split", r -> jniComputeTCDFlows(ReservoirScenarios.LAKE, 0, 301, 3, new double[] {0.5, 0.5, 0.5},
                new double[] {5, 5, 5}, 6.0, ReservoirScenarios.SALT, r));
    }

    private static void ok(String what, NetworkScenarios.Call call) {
        NetworkScenarios.ok(what, call);
    }

    /** Constituent ids the stand-in modules know, beyond the model's own. */
    static final int[] KNOWN_CONSTITUENTS = {1, 2, 101, 111, 113, 301, 302, 304};

    /**
     * What the getters show of the model: hydraulics, concentrations, pathways, derived variables,
     * devices, junctions and boundaries, each with its call's outcome. Equal texts mean the getters
     * cannot tell two models apart.
     */
    String snapshot(Counter calls) {
        StringBuilder text = new StringBuilder();
        Probe p = new Probe(text, calls);
        int pathways = jniGetNumberWQPathways(p.next());
        p.add("pathways", pathways);
        int derived = jniGetNumberWQDerivedVars(p.next());
        p.add("derived", derived);
        pathways = Math.max(0, Math.min(pathways, 8));
        derived = Math.max(0, Math.min(derived, 8));
        for (int k = 0; k < pathways; k++) {
            p.add("pathway name", jniGetPathwayName(k, 65, p.next()));
            p.add("pathway units", jniGetPathwayUnits(k, 65, p.next()));
        }
        for (int k = 0; k < derived; k++) {
            p.add("derived name", jniGetDerivedVarName(k, 65, p.next()));
            p.add("derived units", jniGetDerivedVarUnits(k, 65, p.next()));
        }
        for (int i = 0; i < subdomains.length; i++) {
            int sd = subdomains[i], n = cells[i];
            for (int type = -9; type <= -1; type++)
                for (int which = 1; which <= 2; which++) p.add("hydro", jniGetHydroVal(sd, type, which, n, p.next()));
            for (int c : constituents) {
                for (int type = 1; type <= 2; type++) p.add("cells", jniGetWQConstituentVal(sd, c, type, n, p.next()));
                p.add("reach", jniGetWQConstituentValAtReach(sd, c, p.next()));
                p.add("reach end", jniGetWQConstituentValAtReachEnd(sd, c, p.next()));
                if (outletChildren > 0)
                    p.add("outlets", jniGetWQConstituentValOutlets(sd, c, outletChildren, p.next()));
            }
            for (int k = 0; k < pathways; k++) p.add("pathway", jniGetWQPathwayVal(sd, k, n, p.next()));
            for (int k = 0; k < derived; k++) p.add("derived", jniGetWQDerivedVarVal(sd, k, n, p.next()));
            for (int d = 0; d < devices; d++) {
                int levels = jniGetNumTCDInletLevels(sd, d, p.next());
                p.add("inlet levels", levels);
                levels = Math.max(0, Math.min(levels, 16));
                p.add("inlet elevations", jniGetTCDInletElevs(sd, d, levels, p.next()));
                for (int c : constituents) p.add("inlets", jniGetWQConstituentValTCDInlets(sd, c, d, levels, p.next()));
                p.add("optimised", jniGetWQConstituentValTCDOptimized(sd, d, p.next()));
            }
        }
        for (int c : constituents) {
            for (int j : junctions) p.add("junction", jniGetWQConstituentValAtJnct(j, c, p.next()));
            for (int b : boundaries) p.add("boundary", jniGetWQConstituentValAtBoundary(b, c, p.next()));
        }
        return text.toString();
    }

    /** Appends each getter's value and outcome to the snapshot text. */
    private static final class Probe {
        private final StringBuilder text;
        private final Counter calls;
        private RIDizavaResult last;

        Probe(StringBuilder text, Counter calls) {
            this.text = text;
            this.calls = calls;
        }

        RIDizavaResult next() {
            calls.add(1);
            last = new RIDizavaResult();
            return last;
        }

        void add(String what, Object value) {
            text.append(what).append(' ');
            if (value instanceof double[] a) text.append(Arrays.toString(a));
            else text.append(value);
            text.append(last.id == 0 ? "" : " failed: " + last.message).append('\n');
        }
    }
}
