/*
 * Drives a TransferWorker whose work runs apart from the test, polled as the window polls it. The
 * test waits with waitForNews, reads pendingQuestion, progress and finished, and replies with
 * answer or cancel. A name clash in the destination makes the worker ask its owner and wait for
 * the reply.
 */
#include "platform/transfer_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "support/temp_tree.h"

namespace brevolt {
namespace {

using testing::readBytes;
using testing::TempTree;
using Status = TransferResult::Status;
using namespace std::chrono_literals;

/** Polls as the window does until `done`; false after ten seconds. */
bool pollUntil(TransferWorker& worker, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // waitForNews blocks for at most 20 ms, so done() is rechecked after each short wait until the
    // ten-second deadline.
    worker.waitForNews(20ms);
  }
  return true;
}

bool asksOrEnds(const TransferWorker& worker) { return worker.pendingQuestion().has_value() || worker.finished(); }

TEST(TransferWorker, AsksItsOwnerThenGoesOnAsAnswered) {
  for (const ReplaceAnswer reply : {ReplaceAnswer::Replace, ReplaceAnswer::Skip}) {
    const bool replace = reply == ReplaceAnswer::Replace;
    TempTree tree;
    const std::string source = tree.file("src/f.txt", "new");
    const std::string target = tree.file("dst/f.txt", "old");
    TransferWorker worker(TransferKind::Copy, source, tree.path("dst"));
    ASSERT_TRUE(pollUntil(worker, [&] { return asksOrEnds(worker); }));
    // The question names the existing target path in the destination.
    ASSERT_EQ(worker.pendingQuestion(), std::optional<std::string>(target));
    worker.answer(reply);
    // Answering clears the question at once, before the worker has gone on.
    EXPECT_EQ(worker.pendingQuestion(), std::nullopt) << "answered";
    ASSERT_TRUE(pollUntil(worker, [&] { return worker.finished(); }));
    EXPECT_EQ(worker.result().status, replace ? Status::Done : Status::Skipped);
    // Replace overwrites the target and Skip leaves "old"; a copy never alters the source.
    EXPECT_EQ(readBytes(target), replace ? "new" : "old");
    EXPECT_EQ(readBytes(source), "new");
  }
}

TEST(TransferWorker, ACancelOrTheEndOfTheWorkerAnswersAWaitingQuestionWithSkip) {
  TempTree tree;
  const std::string source = tree.file("src/f.txt", "new");
  const std::string target = tree.file("dst/f.txt", "old");
  {
    TransferWorker worker(TransferKind::Move, source, tree.path("dst"));
    ASSERT_TRUE(pollUntil(worker, [&] { return asksOrEnds(worker); }));
    // Cancelling while a question waits counts as a Skip answer, so the result is Skipped rather
    // than an error.
    worker.cancel();
    ASSERT_TRUE(pollUntil(worker, [&] { return worker.finished(); }));
    EXPECT_EQ(worker.result().status, Status::Skipped);
  }
  {
    TransferWorker worker(TransferKind::Move, source, tree.path("dst"));
    ASSERT_TRUE(pollUntil(worker, [&] { return asksOrEnds(worker); }));
    ASSERT_TRUE(worker.pendingQuestion().has_value());
  }  // the destructor cancels and joins while the question waits
  // After both runs, source and target still hold their old bytes, so neither move went ahead.
  EXPECT_EQ(readBytes(source), "new");
  EXPECT_EQ(readBytes(target), "old");
}

TEST(TransferWorker, ProgressEndsAtTheTotal) {
  TempTree tree;
  const std::string data(3 << 20, 'x');
  const std::string source = tree.file("src/big.bin", data);
  tree.mkdir("dst");
  TransferWorker worker(TransferKind::Copy, source, tree.path("dst"));
  ASSERT_TRUE(pollUntil(worker, [&] { return worker.finished(); }));
  EXPECT_EQ(worker.result().status, Status::Done);
  // 3 << 20 is 3145728 bytes, and once the copy has finished progress reports it as both done and
  // total.
  EXPECT_EQ(worker.progress().done, data.size());
  EXPECT_EQ(worker.progress().total, data.size());
  EXPECT_EQ(readBytes(tree.path("dst/big.bin")), data);
}

}  // namespace
}  // namespace brevolt
