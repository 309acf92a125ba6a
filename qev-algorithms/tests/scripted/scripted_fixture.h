#pragma once
// Solver tests on the stand-in driver whose module holds the scripted kernels: each test starts
// with an empty script, reached through the same loaded file the driver loaded.
#include "qev-algorithms/tests/scripted/script.h"
#include "qev-algorithms/tests/standin_fixture.h"

#include <dlfcn.h>

namespace tarnvel::test {

class ScriptedTest : public StandinTest {
protected:
    void SetUp() override {
        StandinTest::SetUp();
        // The file the driver loaded: the same instance of the script.
        library_ = dlopen(QEV_KERNEL_MODULE, RTLD_NOW);
        ASSERT_NE(library_, nullptr) << dlerror();
        auto* find =
            reinterpret_cast<KernelScript* (*)()>(dlsym(library_, "tarnvel_kernel_script"));
        ASSERT_NE(find, nullptr);
        script_ = find();
        *script_ = {};
    }

    void TearDown() override {
        StandinTest::TearDown();
        if (library_ != nullptr)
            dlclose(library_);
    }

    void* library_ = nullptr;
    KernelScript* script_ = nullptr;
};

} // namespace tarnvel::test
