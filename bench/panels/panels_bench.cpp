// The layer outline over a large tree: 1,000 layers in 10 folders of 10 folders of 10 layers.
// Row lookups and a full refresh of the model, opening the outline and scrolling it, and one
// reorder (a move between folders and the refresh it causes).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollBar>

#include <memory>
#include <vector>

#include "commands/LayerTreeCommands.h"
#include "engine/Document.h"
#include "engine/Layer.h"
#include "engine/LayerFolder.h"
#include "panels/LayerOutlineView.h"
#include "panels/LayerTreeModel.h"

namespace {

using namespace velvik;

constexpr int kFan = 10;

std::shared_ptr<Document> makeLargeDocument() {
    auto document = Document::createEmpty(QStringLiteral("Large"), 64, 64, ColorMode::rgb8);
    std::vector<LayerNode> roots;
    for (int f = 0; f < kFan; ++f) {
        std::vector<LayerNode> folders;
        for (int g = 0; g < kFan; ++g) {
            std::vector<LayerNode> layers;
            for (int l = 0; l < kFan; ++l) {
                layers.emplace_back(std::make_shared<Layer>(
                    QUuid::createUuid(), QStringLiteral("Layer %1.%2.%3").arg(f).arg(g).arg(l)));
            }
            folders.emplace_back(std::make_shared<LayerFolder>(
                QUuid::createUuid(), QStringLiteral("Folder %1.%2").arg(f).arg(g), layers));
        }
        roots.emplace_back(std::make_shared<LayerFolder>(
            QUuid::createUuid(), QStringLiteral("Folder %1").arg(f), folders));
    }
    document->setRootNodes(std::move(roots));
    return document;
}

// Widgets need one application; the outline is drawn offscreen.
void ensureApplication() {
    static int argc = 1;
    static char name[] = "bench_panels";
    static char* argv[] = {name, nullptr};
    static std::unique_ptr<QApplication> application = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return std::make_unique<QApplication>(argc, argv);
    }();
}

// An outline over the document, laid out and drawn once.
std::unique_ptr<panels::LayerOutlineView> openOutline(Document& document) {
    auto view = std::make_unique<panels::LayerOutlineView>();
    view->resize(340, 800);
    view->setDocument(&document);
    view->grab();
    return view;
}

// Every row's index and parent, walked top-down, then every node found by id.
void BM_ModelRowLookups(benchmark::State& state) {
    auto document = makeLargeDocument();
    panels::LayerTreeModel model;
    model.setDocument(document.get());
    std::vector<QUuid> ids;
    for (const auto& layer : Document::allLayers(document->rootNodes()))
        ids.push_back(layer->id());
    for (auto _ : state) {
        std::int64_t rows = 0;
        std::vector<QModelIndex> pending = {QModelIndex()};
        while (!pending.empty()) {
            const QModelIndex parent = pending.back();
            pending.pop_back();
            const int count = model.rowCount(parent);
            for (int row = 0; row < count; ++row) {
                const QModelIndex child = model.index(row, 0, parent);
                benchmark::DoNotOptimize(model.parent(child));
                benchmark::DoNotOptimize(model.data(child));
                pending.push_back(child);
                ++rows;
            }
        }
        for (const QUuid& id : ids)
            benchmark::DoNotOptimize(model.indexForNode(id));
        state.counters["rows"] = static_cast<double>(rows);
    }
    state.SetItemsProcessed(state.iterations() * (1110 + 1000));
}
BENCHMARK(BM_ModelRowLookups)->Unit(benchmark::kMicrosecond);

void BM_ModelFullRefresh(benchmark::State& state) {
    auto document = makeLargeDocument();
    panels::LayerTreeModel model;
    model.setDocument(document.get());
    for (auto _ : state)
        model.refresh();
}
BENCHMARK(BM_ModelFullRefresh)->Unit(benchmark::kMicrosecond);

// A new outline over the document, laid out and drawn once (the first screenful of rows).
void BM_OutlineOpen(benchmark::State& state) {
    ensureApplication();
    auto document = makeLargeDocument();
    for (auto _ : state)
        benchmark::DoNotOptimize(openOutline(*document));
}
BENCHMARK(BM_OutlineOpen)->Unit(benchmark::kMillisecond);

// One scroll step down the open outline and the redraw it causes.
void BM_OutlineScroll(benchmark::State& state) {
    ensureApplication();
    auto document = makeLargeDocument();
    auto view = openOutline(*document);
    QScrollBar& bar = *view->verticalScrollBar();
    for (auto _ : state) {
        bar.setValue(bar.value() + 56 > bar.maximum() ? 0 : bar.value() + 56);
        benchmark::DoNotOptimize(view->grab());
    }
}
BENCHMARK(BM_OutlineScroll)->Unit(benchmark::kMillisecond);

// A drop between folders: the move command and the outline's refresh after it.
void BM_OutlineReorder(benchmark::State& state) {
    ensureApplication();
    auto document = makeLargeDocument();
    auto view = openOutline(*document);
    const std::vector<LayerNode>& roots = document->rootNodes();
    const QUuid first = roots.front().folder()->id();
    const QUuid last = roots.back().folder()->id();
    const QUuid moved = Document::allLayers(roots).front()->id();
    bool toLast = true;
    for (auto _ : state) {
        moveNodeToIndex(*document, moved, 0, toLast ? last : first);
        toLast = !toLast;
        benchmark::DoNotOptimize(view->grab());
    }
}
BENCHMARK(BM_OutlineReorder)->Unit(benchmark::kMillisecond);

}  // namespace
