#pragma once

#include <QApplication>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "ScriptedPrompter.h"
#include "app/AppLifecycle.h"
#include "app/AppState.h"
#include "app/MainWindow.h"
#include "app/WindowState.h"
#include "engine/Document.h"
#include "engine/Layer.h"
#include "fileio/DocumentSaveQueue.h"
#include "gpu/Texture.h"

namespace velvik::testing {

// A texture's bytes, read as the device holds them.
inline std::vector<std::byte> textureBytes(const gpu::Texture& texture) {
    return {texture.deviceData(), texture.deviceData() + texture.byteSize()};
}

// The real main window over the one state root, with a scripted prompter and a quit that is
// only counted. Every test starts and ends with no document open and no user defaults set.
class ShellFixture : public ::testing::Test {
protected:
    void SetUp() override {
        clearSettings();
        state().setPrompter(&prompter);
        setQuitFunction([this] { ++quitCount; });
        window = std::make_unique<MainWindow>();
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    void TearDown() override {
        state().saveQueue().waitForIdle();
        QCoreApplication::processEvents();
        for (const DocumentPtr& document : windowState().documents())
            document->setIsDirty(false);
        windowState().closeAllDocuments();
        state().toolState().setToolStack({Tool::hand});
        window.reset();
        QCoreApplication::processEvents();
        setQuitFunction({});
        state().setPrompter(nullptr);
        clearSettings();
    }

    static void clearSettings() {
        QSettings(QStringLiteral("Virelstone"), QStringLiteral("Velvik")).clear();
    }
    static void setSetting(const QString& key, const QVariant& value) {
        QSettings(QStringLiteral("Virelstone"), QStringLiteral("Velvik")).setValue(key, value);
    }

    static AppState& state() { return AppState::shared(); }
    static WindowState& windowState() { return state().windowState(); }

    // A new document added to the window's list (and so made active).
    DocumentPtr addDocument(const QString& name, std::int64_t width = 16, std::int64_t height = 16,
                            ColorMode mode = ColorMode::rgb8) {
        DocumentPtr document = Document::create(name, width, height, mode, state().gpuContext());
        EXPECT_NE(document, nullptr);
        windowState().addDocument(document);
        return document;
    }

    QStringList documentNames() const {
        QStringList names;
        for (const DocumentPtr& document : windowState().documents())
            names << document->name();
        return names;
    }

    // A real key press and release through the window's handle, as the platform delivers it.
    void pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(window->windowHandle(), key, modifiers);
    }
    void typeCharacter(char character) { QTest::keyClick(window->windowHandle(), character); }

    ScriptedPrompter prompter;
    std::unique_ptr<MainWindow> window;
    int quitCount = 0;
};

}  // namespace velvik::testing
