// quarn list-cpus, and what a document says of the machine.
#include "tests/cli/command_test_kit.h"

namespace {

// /etc/machine-id replaced by a FIFO (bound over it in a mount namespace of the program's
// own, which needs root) is a machine id not known, not a command that waits for a writer.
TEST(QuarnCommand, AMachineIdThatIsAFifoIsUnknownAndDoesNotHang) {
    const fs::path fifo =
        fs::temp_directory_path() / ("quarn_machine_id_fifo_" + std::to_string(getpid()));
    fs::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--list-cpus", "--json"},
          std::vector<std::string>{"--json", "--cpus", "4000"}}) {
        Launch launch;
        launch.args = args;
        launch.inChild = [&fifo] {
            if (unshare(CLONE_NEWNS) != 0 ||
                mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount(fifo.c_str(), "/etc/machine-id", nullptr, MS_BIND, nullptr) != 0) {
                _exit(77);
            }
        };
        launch.signals = {{std::chrono::seconds(60), SIGKILL, ""}};
        const Outcome o = runQuarn(launch);
        if (o.status == 77) {
            fs::remove(fifo);
            GTEST_SKIP() << "no mount namespace to bind a FIFO over /etc/machine-id (not root?)";
        }
        EXPECT_NE(o.status, 128 + SIGKILL) << "it waited for the FIFO";
        EXPECT_EQ(json::parse(o.out)["identity"]["machineId"], nullptr) << o.err;
    }
    fs::remove(fifo);
}

TEST(QuarnCommand, ListCpusShowsEveryProcessorAsTheLibraryNumbersThem) {
    const Outcome o = runQuarn({"--list-cpus"});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::vector<std::string> table = lines(o.out);
    ASSERT_EQ(table.size(), 1 + onlineProcessors()) << o.out;
    EXPECT_EQ(table[0], "processor  group  index  system-id  core  package  siblings  available");
    for (unsigned i = 0; i < onlineProcessors(); ++i) {
        std::istringstream row(table[1 + i]);
        unsigned number = 0, group = 9, index = 0;
        row >> number >> group >> index;
        EXPECT_EQ(number, i);
        EXPECT_EQ(index, onlineProcessors() <= 64 ? i : i % 64);
    }

    const Outcome j = runQuarn({"--list-cpus", "--json"});
    ASSERT_EQ(j.status, 0) << j.err;
    const json doc = json::parse(j.out);
    ASSERT_EQ(doc["processors"].size(), onlineProcessors());
    EXPECT_EQ(doc["machine"]["logicalProcessors"], onlineProcessors());
    for (std::size_t i = 0; i < doc["processors"].size(); ++i) {
        const json& p = doc["processors"][i];
        EXPECT_EQ(p["processor"], i);
        EXPECT_THAT(p["siblings"], testing::Contains(i)) << "a processor is its own SMT sibling";
    }
}

// The identity block: the host, the job engine's names from the environment it gives a job,
// and the place of each processor used, read from the system (sysfs) and nothing invented.
TEST(QuarnCommand, TheDocumentNamesTheNodeTheJobAndThePlaceOfEachProcessor) {
    const std::string cpu = firstAllowed();
    const struct {
        std::vector<std::string> environment;
        json jobEngine;
    } cases[] = {
        {{}, nullptr},
        {{"SLURM_JOB_ID=4242", "SLURMD_NODENAME=n7", "SLURM_CLUSTER_NAME=lab",
          "SLURM_ARRAY_JOB_ID=4240", "SLURM_ARRAY_TASK_ID=2"},
         {{"kind", "slurm"},
          {"clusterName", "lab"},
          {"nodeName", "n7"},
          {"jobId", "4242"},
          {"arrayJobId", "4240"},
          {"arrayTaskId", "2"}}},
        {{"KUBERNETES_SERVICE_HOST=10.0.0.1", "NODE_NAME=k1", "POD_NAME=screen-3-abc",
          "JOB_COMPLETION_INDEX=3"},
         {{"kind", "kubernetes"},
          {"nodeName", "k1"},
          {"podName", "screen-3-abc"},
          {"completionIndex", "3"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.jobEngine.dump());
        // A selection error is enough: its failure document has the head, identity and all.
        Launch launch;
        launch.args = {"--json", "--cpus", "4000"};
        // The test may itself run in a job: its variables are left out unless the case sets them.
        const std::vector<std::string>& environment = c.environment;
        launch.inChild = [&environment] {
            for (const char* name :
                 {"SLURM_JOB_ID", "SLURMD_NODENAME", "SLURM_CLUSTER_NAME", "SLURM_ARRAY_JOB_ID",
                  "SLURM_ARRAY_TASK_ID", "KUBERNETES_SERVICE_HOST", "NODE_NAME", "POD_NAME",
                  "JOB_COMPLETION_INDEX"}) {
                unsetenv(name);
            }
            for (const std::string& variable : environment)
                putenv(const_cast<char*>(variable.c_str()));
        };
        const Outcome o = runQuarn(launch);
        EXPECT_EQ(o.status, 2) << o.err;
        const json doc = json::parse(o.out);
        EXPECT_EQ(joined(resultSchema().errors(doc)), "");
        const json& identity = doc["identity"];
        char host[256] = {};
        gethostname(host, sizeof host - 1);
        EXPECT_EQ(identity["hostName"], host);
        EXPECT_EQ(identity["jobEngine"], c.jobEngine);
        EXPECT_EQ(identity["processors"], json::array()) << "no processor was chosen";
        std::ifstream machineId("/etc/machine-id");
        std::string id;
        if (std::getline(machineId, id) && !id.empty()) {
            EXPECT_EQ(identity["machineId"], id);
        }
    }

    // A run's document places its processors as sysfs does; --list-cpus places every one.
    Launch run;
    run.args = {"--cpus", cpu, "--runs", "1", "--json"};
    run.signals = {{std::chrono::milliseconds(1000), SIGINT, ""}};
    const Outcome o = runQuarn(run);
    const json places = json::parse(o.out)["identity"]["processors"];
    ASSERT_EQ(places.size(), 1u) << o.out;
    const std::string topology = "/sys/devices/system/cpu/cpu" + cpu + "/topology/";
    std::ifstream core(topology + "core_id"), package(topology + "physical_package_id");
    unsigned coreId = 0, packageId = 0;
    if (core >> coreId) {
        EXPECT_EQ(places[0]["core"], coreId);
    }
    if (package >> packageId) {
        EXPECT_EQ(places[0]["package"], packageId);
    }
    EXPECT_EQ(places[0]["processor"], std::stoul(cpu));
    EXPECT_TRUE(places[0]["thread"].is_number_unsigned()) << places.dump();
    const json list = json::parse(runQuarn({"--list-cpus", "--json"}).out);
    EXPECT_EQ(list["identity"]["processors"].size(), onlineProcessors());
    // The model numbers as /proc/cpuinfo has them, where it has them.
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);) {
        if (line.rfind("cpu family", 0) == 0) {
            EXPECT_EQ(list["identity"]["processorModel"]["family"],
                      std::stoul(line.substr(line.find(':') + 1)));
            break;
        }
    }
}

TEST(QuarnCommand, TheDocumentNamesTheInstructionSetThatQuarnIsaForces) {
    // The scalar and the baseline vector form run on every processor, so the request holds.
    for (const std::string& form : {baselineVectorForm(), std::string("scalar")}) {
        const Outcome o =
            runQuarn(Launch{{"--list-cpus", "--json"}, {std::string("QUARN_ISA=") + form}, {}, {}});
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(json::parse(o.out)["library"]["instructionSet"], form);
    }
}

TEST(QuarnCommand, AQuarnIsaTheLibraryCannotFollowIsWarnedAbout) {
    // Names are exact: the baseline form's name in capitals is no form; the baseline form runs
    // everywhere. Each run is stopped early: the warning comes before it.
    const std::string baseline = baselineVectorForm();
    std::string capitals = baseline;
    std::transform(capitals.begin(), capitals.end(), capitals.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    const struct {
        std::string asked;
        bool warned;
    } cases[] = {{"bogus", true}, {capitals, true}, {baseline, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        Launch launch;
        launch.args = {"--cpus", firstAllowed(), "--runs", "1", "--json"};
        launch.environment = {std::string("QUARN_ISA=") + c.asked};
        launch.signals = {{std::chrono::milliseconds(1500), SIGINT, ""}};
        const Outcome o = runQuarn(launch);
        EXPECT_EQ(o.status, 130) << o.err;
        const json doc = json::parse(o.out);
        const std::string used = doc["library"]["instructionSet"];
        if (!c.warned) {
            EXPECT_EQ(used, c.asked);
            EXPECT_THAT(o.err, Not(HasSubstr("QUARN_ISA")));
            continue;
        }
        const std::string warning =
            "QUARN_ISA=" + c.asked + " was not followed (the tracer's forms are " +
            Native::kIsaFormList.data() +
            ", each only where the processor has it); this run uses " + used;
        EXPECT_THAT(o.err, HasSubstr("quarn: warning: " + warning));
        EXPECT_THAT(doc["warnings"],
                    testing::Contains(json{{"code", "isa-not-followed"}, {"text", warning}}));
    }
}

}  // namespace
