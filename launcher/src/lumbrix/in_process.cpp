#include "lumbrix/in_process.h"

#include "lumbrix/command_line.h"
#include "lumbrix/text.h"

#include <jni.h>

#include <deque>
#include "lumbrix/std_streams.h"
#include <vector>

namespace lumbrix {

namespace {

using CreateJavaVm = jint(JNICALL*)(JavaVM**, void**, void*);

// The state the exit hook reports to; the JVM's hook takes no context.
LauncherState* exitHookState = nullptr;

// The JVM calls this when the application ends it through its exit call; the
// launcher ends with the application's status.
void JNICALL vmExitHook(jint status) {
    if (exitHookState != nullptr) exitHookState->vmExitStatus = status;
    platform::endProcess(status);
}

// Describes and clears a pending exception; true when there was one.
bool reportException(JNIEnv* env) {
    if (env->ExceptionCheck() == JNI_FALSE) return false;
    env->ExceptionDescribe();
    env->ExceptionClear();
    return true;
}

// A Java string with the text's characters (from UTF-8; what is not valid
// UTF-8 becomes U+FFFD), or null with an exception pending.
jstring javaString(JNIEnv* env, const std::string& text) {
    const std::u16string chars = utf16FromUtf8(text);
    static_assert(sizeof(jchar) == sizeof(char16_t));
    return env->NewString(reinterpret_cast<const jchar*>(chars.data()), static_cast<jsize>(chars.size()));
}

// Finds the main class and runs its main with the application arguments.
int runMain(const LauncherState& state, JNIEnv* env) {
    std::string className = state.mainclass.value_or("");
    for (char& c : className) {
        if (c == '.') c = '/';
    }
    // The JVM reads class names in its modified UTF-8; a name it cannot read is
    // a class it cannot find.
    if (className.empty() || !isModifiedUtf8Safe(className)) {
        stdErr() << "Could not find the main class \"" << state.mainclass.value_or("") << "\"" << endLine;
        return kInProcessFailed;
    }
    const jclass mainClass = env->FindClass(className.c_str());
    if (mainClass == nullptr) {
        reportException(env);
        return kInProcessFailed;
    }
    const jmethodID main = env->GetStaticMethodID(mainClass, "main", "([Ljava/lang/String;)V");
    if (main == nullptr) {
        reportException(env);
        return kInProcessFailed;
    }
    const jclass stringClass = env->FindClass("java/lang/String");
    if (stringClass == nullptr) {
        reportException(env);
        return kInProcessFailed;
    }
    const auto count = static_cast<jsize>(state.appArgs.size());
    const jobjectArray arguments = env->NewObjectArray(count, stringClass, nullptr);
    if (arguments == nullptr) {
        reportException(env);
        return kInProcessFailed;
    }
    for (jsize i = 0; i < count; ++i) {
        const jstring argument = javaString(env, state.appArgs[static_cast<std::size_t>(i)]);
        if (argument == nullptr) {
            reportException(env);
            return kInProcessFailed;
        }
        env->SetObjectArrayElement(arguments, i, argument);
        env->DeleteLocalRef(argument);
    }
    env->CallStaticVoidMethod(mainClass, main, arguments);
    return reportException(env) ? kInProcessFailed : kInProcessFinished;
}

}  // namespace

int launchInProcess(LauncherState& state) {
    if (state.showConsole) {
        platform::openConsole();
        if (state.consoleTitle && !state.consoleTitle->empty()) platform::setConsoleTitle(*state.consoleTitle);
    }
    if (state.workingDir) {
        const std::string directory = unquotedValue(*state.workingDir);
        if (!platform::changeDirectory(directory)) {
            stdErr() << "Unable to change to the working directory " << directory << endLine;
        }
    }
    void* library = platform::loadLibrary(state.javalib);
    if (library == nullptr) {
        showMessage(state, "Unable To Load JVM Library", "Unable to load JVM library: " + state.javalib, true);
        return kLibraryNotLoaded;
    }
    const auto create = reinterpret_cast<CreateJavaVm>(platform::librarySymbol(library, "JNI_CreateJavaVM"));
    if (create == nullptr) {
        showMessage(state, "Unable To Load JVM Library", "Unable to load JVM library, missing JNI_CreateJavaVM", true);
        return kNoCreateFunction;
    }

    // The option texts outlive the JVM: they are kept until the process ends
    // (a deque never moves what it holds).
    static std::deque<std::string> keptTexts;
    const std::size_t first = keptTexts.size();
    keptTexts.push_back(inProcessClassPathOption(state));
    keptTexts.push_back("exit");
    for (auto& option : inProcessVmOptions(state)) keptTexts.push_back(std::move(option));
    std::vector<JavaVMOption> options;
    for (std::size_t i = first; i < keptTexts.size(); ++i) options.push_back({keptTexts[i].data(), nullptr});
    options[1].extraInfo = reinterpret_cast<void*>(&vmExitHook);
    stdOut() << "Classpath: " << options[0].optionString << endLine;

    JavaVMInitArgs arguments{};
    arguments.version = JNI_VERSION_1_2;
    arguments.nOptions = static_cast<jint>(options.size());
    arguments.options = options.data();
    arguments.ignoreUnrecognized = JNI_TRUE;
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    exitHookState = &state;
    // The launcher installs no signal handler in this mode: the JVM finds the
    // dispositions the launcher was started with, and leaves a stop signal
    // that was ignored (nohup) ignored, as a JVM started directly would.
    if (create(&vm, reinterpret_cast<void**>(&env), &arguments) != JNI_OK || vm == nullptr || env == nullptr) {
        showMessage(state, "Error creating JVM", "Error creating Java VM. Exiting...", true);
        return kInProcessFailed;
    }
    const int result = runMain(state, env);
    vm->DestroyJavaVM();
    return result;
}

}  // namespace lumbrix
