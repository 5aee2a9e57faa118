// Started in place of the application's worker mode (--fm-worker JOB RESULT)
// by the answer tests, so that the generator's model runs get scripted
// replies without model weights. The script is the JSON file named by
// VARNELITH_TEST_WORKER_SCRIPT:
//   {"rules": [{"trigger": "...", "reply": "..."} | {"trigger": "...", "hang": true}],
//    "default": "...", "log": "/path/runs.jsonl"}
// As with the test model kit, the first rule whose trigger occurs in the
// instructions or in the prompt decides; otherwise the default reply. Every
// run appends its job (with its pid, and whether it hangs) as one line to the
// log before it answers; a hanging rule then waits to be killed.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

nlohmann::json readJson(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return nlohmann::json::parse(text);
}

}  // namespace

int main(int argc, char** argv)
{
    const char* scriptPath = std::getenv("VARNELITH_TEST_WORKER_SCRIPT");
    if (argc < 4 || std::string(argv[1]) != "--fm-worker" || !scriptPath) {
        std::fprintf(stderr, "usage: VARNELITH_TEST_WORKER_SCRIPT=FILE %s --fm-worker JOB RESULT\n", argv[0]);
        return 64;
    }
    const nlohmann::json script = readJson(scriptPath);
    nlohmann::json job = readJson(argv[2]);
    const std::string instructions = job.value("instructions", "");
    const std::string prompt = job.value("prompt", "");

    std::string reply = script.value("default", "");
    bool hang = false;
    for (const auto& rule : script.value("rules", nlohmann::json::array())) {
        const std::string trigger = rule.at("trigger");
        if (instructions.find(trigger) == std::string::npos && prompt.find(trigger) == std::string::npos)
            continue;
        hang = rule.value("hang", false);
        reply = rule.value("reply", "");
        break;
    }

    job["pid"] = long(::getpid());
    job["hung"] = hang;
    {
        std::ofstream log(script.at("log").get<std::string>(), std::ios::app | std::ios::binary);
        log << job.dump() << '\n';
    }
    while (hang)
        ::pause();
    std::ofstream(argv[3], std::ios::binary) << nlohmann::json{{"ok", true}, {"content", reply}, {"error", ""}}.dump();
    return 0;
}
