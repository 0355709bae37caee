package com.mrsid.scenarios;

import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.nio.file.Path;

import com.mrsid.LTIImage;

/**
 * Runs one named scenario against a Rastrel library in this JVM.
 *
 * Usage: ScenarioMain library-path scenario-class scenario-method work-directory [argument]
 * Exit status 0 when the scenario passes, 1 when a check fails or anything is thrown.
 */
public final class ScenarioMain {
    private ScenarioMain() {}

    public static void main(String[] args) {
        try {
            System.setProperty(LTIImage.LIBRARY_PROPERTY, args[0]);
            Class<?> scenarios = Class.forName("com.mrsid.scenarios." + args[1]);
            Method scenario = scenarios.getDeclaredMethod(args[2], Path.class, String.class);
            scenario.setAccessible(true);
            scenario.invoke(null, Path.of(args[3]), args.length > 4 ? args[4] : null);
            System.out.println("Scenario " + args[1] + "." + args[2] + " passed");
            System.exit(0);
        } catch (InvocationTargetException e) {
            e.getCause().printStackTrace(System.out);
        } catch (Throwable e) {
            e.printStackTrace(System.out);
        }
        System.out.println("Scenario failed");
        System.exit(1);
    }
}
