// The load run's summary and its modes.
#include "LoadFixture.h"
#include "context/PageFlow.h"

namespace loadtest {
namespace {

// Outcomes hold 1 for a loaded VQ and 0 for a failed one. A single outcome gets the "the VQ"
// wording. Several outcomes get the failed-list header and one "VQ #n" line per 0, counted from 1,
// so {0, 1, 0} names VQ #1 and VQ #3. An empty list reads as all loaded.
TEST(LoadSummary, Rules) {
    struct Case {
        QVector<std::int32_t> outcomes;
        QStringList lines;
    } cases[] = {
        {{0}, {"FAILED to load into the VQ."}},
        {{1}, {"The VQ is loaded SUCCESSFULLY."}},
        {{1, 0, 1}, {"The following VQs failed. Press Wink Failed to find out which ones failed.", "VQ #2"}},
        {{0, 1, 0},
         {"The following VQs failed. Press Wink Failed to find out which ones failed.", "VQ #1", "VQ #3"}},
        {{1, 1}, {"All VQs are loaded SUCCESSFULLY."}},
        {{}, {"All VQs are loaded SUCCESSFULLY."}},
    };
    for (const Case& c : cases) EXPECT_EQ(LoadSummaryLines(c.outcomes), c.lines);
}

// A run over part of a batch names its VQs by their numbers in the batch,
// and says "the VQ" only for a batch of one.
TEST(LoadSummary, PartOfABatchKeepsTheBatchsNumbers) {
    // numbers gives each outcome's place in the batch. {1, 0} with {2, 4} names VQ #4, the batch
    // number of the failed second entry, and only batchSize 1 brings back the single form.
    struct Case {
        QVector<std::int32_t> outcomes;
        QVector<int> numbers;
        int batchSize;
        QStringList lines;
    } cases[] = {
        {{1, 0},
         {2, 4},
         5,
         {"The following VQs failed. Press Wink Failed to find out which ones failed.", "VQ #4"}},
        {{0},
         {3},
         5,
         {"The following VQs failed. Press Wink Failed to find out which ones failed.", "VQ #3"}},
        {{1}, {3}, 5, {"All VQs are loaded SUCCESSFULLY."}},
        {{0}, {1}, 1, {"FAILED to load into the VQ."}},
    };
    for (const Case& c : cases) EXPECT_EQ(LoadSummaryLines(c.outcomes, c.numbers, c.batchSize), c.lines);
}

// With two units the sarvik id line appears once per unit. Nothing reaches the unit's image, the
// unit stays uncommissioned, and VQ #2 records a single timed step.
TEST_F(LoadTest, ApplicationOnlyWithoutImageSetsTheSarvikIdsOnly) {
    OpenLoadSide(2);
    LoadRequest request = Request(kOptionLoadApplicationOnly);
    request.loadImage = false;
    const LoadRunResult result = Run(request);
    EXPECT_EQ(view.lines, (QStringList{"Load application image only...", "Adding temporary VQ devices...",
                                       "Setting sarvik id of the VQs...", "Setting sarvik id of the VQs...",
                                       "All VQs are loaded SUCCESSFULLY.", ""}));
    EXPECT_EQ(Ctx().m_loadDevices.at(1)->SarvikId(), units[1]);
    EXPECT_TRUE(Memory(0).image.empty());
    EXPECT_FALSE(Memory(0).unit.commissioned);
    EXPECT_EQ(result.vqs[1].stepMs.size(), 1u);
}

// With zero units there are no outcomes, yet the summary still closes with the all-loaded line and
// an empty line.
TEST_F(LoadTest, EmptyBatchLoadsNothingAndSucceeds) {
    OpenLoadSide(0);
    const LoadRunResult result = Run(Request());
    EXPECT_EQ(result.end, LoadRunEnd::Completed);
    EXPECT_TRUE(result.outcomes.isEmpty());
    EXPECT_EQ(view.lines.mid(view.lines.size() - 2), (QStringList{"All VQs are loaded SUCCESSFULLY.", ""}));
}

}  // namespace
}  // namespace loadtest
