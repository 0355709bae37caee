package quorvel.ridizavacore.fuzz;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.SplittableRandom;

/**
 * The steps of one episode, a function of the seed and the episode's number alone (never of what the
 * engine answers), so that a crash can be replayed and cut down from the numbers: a new run of one
 * model kind, random exports with plausible and odd arguments, valid hours of compute steps, saves
 * and restores, teardowns and new runs, and at the end a valid hour and a device split to bring out
 * what the getters alone cannot show.
 */
final class Episode {
    final long seed;
    final int number;
    final Model model;
    final List<Step> steps = new ArrayList<>();
    /** Index of the first closing step. */
    int closing;

    private final SplittableRandom rng;
    private final Paths paths;
    private int hour;
    private final int[] savedHour = new int[7];

    Episode(long seed, int number, Paths paths) {
        this.seed = seed;
        this.number = number;
        this.paths = paths;
        this.rng = new SplittableRandom(seed * 0x9E3779B97F4A7C15L + number * 0xC2B2AE3D27D4EB4FL + 1);
        this.model = Model.values()[rng.nextInt(Model.values().length)];
        generate();
    }

    private void generate() {
        restart();
        double oddness = 0.1 + 0.4 * rng.nextDouble();
        Gen gen = new Gen(rng, model, paths, oddness);
        int length = 20 + rng.nextInt(120);
        for (int i = 0; i < length; i++) {
            double roll = rng.nextDouble();
            if (roll < 0.60) {
                String export = Exports.NAMES.get(rng.nextInt(Exports.NAMES.size()));
                steps.add(Step.call(export, gen.arguments(export)));
            } else if (roll < 0.76) {
                advance();
            } else if (roll < 0.84) {
                int slot = rng.nextInt(7);
                savedHour[slot] = hour;
                steps.add(Step.call("jniSaveState", slot));
            } else if (roll < 0.91) {
                int slot = rng.nextInt(7);
                if (savedHour[slot] >= 0) hour = savedHour[slot];
                steps.add(Step.call("jniRestoreState", slot));
            } else if (roll < 0.94) {
                steps.add(Step.call("jniFinalizeCompute"));
            } else {
                restart();
            }
        }
        closing = steps.size();
        advance();
        steps.add(Step.compound("split the device flows", model::splitDeviceFlows));
    }

    private void restart() {
        steps.addAll(Arrays.asList(Step.start(model, paths)));
        hour = 0;
        Arrays.fill(savedHour, -1);
    }

    /** The next valid hour; past the end of the run, a new run instead. */
    private void advance() {
        if (hour >= model.hours) {
            restart();
            return;
        }
        int h = hour++;
        steps.add(Step.compound("run hour " + h, () -> model.advanceHour(h)));
    }
}
