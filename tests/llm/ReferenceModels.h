#pragma once

// Tiny random model folders and their NumPy reference results, written once
// per test program by tests/llm/reference/qwen_reference.py.

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

inline const std::vector<std::string>& referenceCases() {
    static const std::vector<std::string> cases = [] {
        std::vector<std::string> c;
        for (const char* arch : {"qwen2", "qwen3"})
            for (const char* w : {"f32", "f16", "bf16", "q4", "q8"})
                for (const char* head : {"tied", "untied"}) {
                    std::string name = std::string(arch) + "-" + w + "-" + head;
                    if (std::string(head) == "untied" && (std::string(w) == "bf16" || std::string(w) == "q8"))
                        name += "-sharded";
                    if (std::string(head) == "tied" && ((std::string(arch) == "qwen2" && std::string(w) == "f32") ||
                                                         (std::string(arch) == "qwen3" && std::string(w) == "q4")))
                        name += "-long";
                    c.push_back(name);
                }
        // The group sizes of common exports besides 32: wider models, both bit widths and both heads.
        for (const char* name : {"qwen2-q4-tied-g64", "qwen3-q8-untied-g64", "qwen2-q8-tied-g128", "qwen3-q4-untied-g128"})
            c.push_back(name);
        return c;
    }();
    return cases;
}

// The reference script writes every model once per test program run.
inline const std::string& referenceRoot() {
    static TestSupport::TempDir dir;
    static const std::string root = [] {
        QStringList args{TestSupport::sourceDir() + "/tests/llm/reference/qwen_reference.py", dir.path()};
        for (const auto& c : referenceCases()) args << QString::fromStdString(c);
        auto result = TestSupport::run("/usr/bin/python3", args, {}, {}, 120000);
        EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
        return dir.path().toStdString();
    }();
    return root;
}

