/*
 * Checks the parts from which a machine's identity is put together: the job engine found in
 * environment variables, the processor model read from cpuinfo text, and the place of each
 * processor taken from a Topology. The tests hand in all three as data, the variables through a
 * lookup function. An Identity then picks the node name to show, writes itself as text, and can be
 * cut down to the processors a run used.
 */
#include "cli/system/identity.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

namespace quarn::cli {
namespace {

// The map is captured by value, so the pointers handed out lead into the function object's own
// copy and hold as long as that object lives. A missing name gives null, as getenv does, while an
// empty value gives an empty string; the cases below need that difference.
Environment environmentOf(const std::map<std::string, std::string>& variables) {
    return [variables](const char* name) -> const char* {
        const auto found = variables.find(name);
        return found == variables.end() ? nullptr : found->second.c_str();
    };
}

TEST(Identity, TheJobEngineIsReadFromTheVariablesItGivesItsJobs) {
    // One Slurm variable is enough to name the engine, and its own node variable wins: with
    // SLURMD_NODENAME n3 and NODE_NAME k1 the node is n3. NODE_NAME is used once a Kubernetes
    // variable has shown the engine.
    const struct {
        std::map<std::string, std::string> variables;
        std::optional<JobEngine::Kind> kind;
        std::optional<std::string> nodeName;
    } cases[] = {
        {{}, std::nullopt, std::nullopt},
        // NODE_NAME alone is any program's variable: no engine is named by it.
        {{{"NODE_NAME", "k1"}}, std::nullopt, std::nullopt},
        {{{"SLURM_JOB_ID", "12"}}, JobEngine::Kind::slurm, std::nullopt},
        {{{"SLURMD_NODENAME", "n3"}, {"NODE_NAME", "k1"}}, JobEngine::Kind::slurm, "n3"},
        // An empty variable counts as not set.
        {{{"SLURM_JOB_ID", ""}, {"SLURMD_NODENAME", ""}}, std::nullopt, std::nullopt},
        {{{"KUBERNETES_SERVICE_HOST", "10.0.0.1"}}, JobEngine::Kind::kubernetes, std::nullopt},
        {{{"JOB_COMPLETION_INDEX", "0"}, {"NODE_NAME", "k1"}}, JobEngine::Kind::kubernetes, "k1"},
    };
    for (const auto& c : cases) {
        const std::optional<JobEngine> engine = jobEngineFrom(environmentOf(c.variables));
        // This must stop the test on a mismatch: past it, an engine that is set means that c.kind
        // is set too, so *c.kind below can be read.
        ASSERT_EQ(engine.has_value(), c.kind.has_value()) << testing::PrintToString(c.variables);
        if (!engine) continue;
        EXPECT_EQ(engine->kind, *c.kind);
        EXPECT_EQ(engine->nodeName, c.nodeName);
    }

    const std::optional<JobEngine> slurm =
        jobEngineFrom(environmentOf({{"SLURM_JOB_ID", "4242"},
                                     {"SLURM_ARRAY_JOB_ID", "4240"},
                                     {"SLURM_ARRAY_TASK_ID", "2"},
                                     {"SLURMD_NODENAME", "n7"},
                                     {"SLURM_CLUSTER_NAME", "lab"},
                                     {"POD_NAME", "p"}}));
    ASSERT_TRUE(slurm);
    EXPECT_EQ(slurm->clusterName, "lab");
    // A task of a job array has a job id of its own, 4242, beside the id of the whole array, 4240;
    // the two must not be mixed up.
    EXPECT_EQ(slurm->jobId, "4242");
    EXPECT_EQ(slurm->arrayJobId, "4240");
    EXPECT_EQ(slurm->arrayTaskId, "2");
    EXPECT_FALSE(slurm->podName) << "a Kubernetes field is not taken into a Slurm identity";

    Identity identity;
    identity.hostName = "vm";
    identity.jobEngine = slurm;
    // The node name told by the engine goes before the host name, which the text then adds in
    // brackets. Without an engine the host name takes its place and the brackets and job parts
    // disappear.
    EXPECT_EQ(identity.nodeName(), "n7");
    EXPECT_EQ(identityText(identity), "node n7 (host vm), slurm job 4242, array 4240 task 2");
    identity.jobEngine.reset();
    EXPECT_EQ(identity.nodeName(), "vm");
    EXPECT_EQ(identityText(identity), "node vm");
}

TEST(Identity, TheModelAndMicrocodeComeFromTheFirstProcessorOfCpuinfo) {
    // The second processor differs in each field it gives, so a parser that let later blocks
    // overwrite the first would return family 6 and model 1.
    const ProcessorModel x86 = parseCpuinfoModel(
        "processor\t: 0\nvendor_id\t: SomeVendor\ncpu family\t: 25\nmodel\t\t: 97\n"
        "model name\t: A Processor 9000\nstepping\t: 2\nmicrocode\t: 0x0A601203\n\n"
        "processor\t: 1\ncpu family\t: 6\nmodel\t\t: 1\nstepping\t: 9\nmicrocode\t: 0x1\n");
    EXPECT_EQ(x86.family, 25u);
    EXPECT_EQ(x86.model, 97u) << "\"model name\" is another field";
    EXPECT_EQ(x86.stepping, 2u);
    // The revision is brought to one form, lower case without leading zeros, so 0x0A601203 and
    // 0xa601203 compare as equal text.
    EXPECT_EQ(x86.microcode, "0xa601203");
    // Some kernels give the revision in decimal; a value that is no number is not kept.
    EXPECT_EQ(parseCpuinfoModel("processor : 0\nmicrocode : 240\n").microcode, "0xf0");
    EXPECT_EQ(parseCpuinfoModel("processor : 0\nmicrocode : 0xzz\n").microcode, std::nullopt);
    // A processor without these numbers (another architecture) leaves every one unknown.
    const ProcessorModel other = parseCpuinfoModel(
        "processor\t: 0\nBogoMIPS\t: 50.00\nCPU implementer\t: 0x41\nCPU part\t: 0xd0c\n");
    EXPECT_FALSE(other.family || other.model || other.stepping || other.microcode);
}

// Places by the library's numbers: package, core, position among the core's siblings and the
// memory node, as the system told them; what it did not tell stays unknown.
TEST(Identity, EachProcessorIsPlacedAndTheDocumentKeepsOnlyThoseUsed) {
    // Four processors on two cores: ids 0 and 1 are on memory node 0, ids 2 and 3 on node 1, so
    // each core has a sibling on either node.
    std::vector<SystemProcessor> system(4);
    for (std::uint32_t id = 0; id < 4; ++id) {
        system[id].systemId = id;
        system[id].core = id % 2;
        system[id].package = 0;
        system[id].siblings = {id % 2, id % 2 + 2};  // 0 and 2 share a core, 1 and 3 too
        system[id].numaNode = id < 2 ? 0u : 1u;
    }
    // Processor 1 still lists 3 as its sibling, but the position of 3 is not worked out from
    // another processor's list.
    system[3].siblings.clear();
    system[3].numaNode.reset();
    const Identity identity = readIdentity(Topology({4}, system));
    ASSERT_EQ(identity.processors.size(), 4u);
    // The thread is the index in the processor's own sibling list: in {0, 2} processor 0 stands at
    // 0 and processor 2 at 1.
    EXPECT_EQ(identity.processors[0].thread, 0u);
    EXPECT_EQ(identity.processors[2].thread, 1u);
    EXPECT_EQ(identity.processors[2].core, 0u);
    EXPECT_EQ(identity.processors[2].numaNode, 1u);
    EXPECT_FALSE(identity.processors[3].thread) << "no siblings told, no position";
    EXPECT_FALSE(identity.processors[3].numaNode);

    // The second 2 is dropped and the order of first use is kept. Number 9 lies beyond the four
    // known processors, yet stays in the list with its place unknown, so a used processor is not
    // lost from the document.
    const Identity used = identity.only({2, 0, 2, 9});
    ASSERT_EQ(used.processors.size(), 3u) << "each processor once, in the order used";
    EXPECT_EQ(used.processors[0].processor, 2u);
    EXPECT_EQ(used.processors[1].processor, 0u);
    EXPECT_EQ(used.processors[2].processor, 9u);
    EXPECT_FALSE(used.processors[2].core) << "a processor the system did not describe";
    // An empty list means that no processor was used; it does not stand for all of them.
    EXPECT_TRUE(identity.only({}).processors.empty());
}

}  // namespace
}  // namespace quarn::cli
