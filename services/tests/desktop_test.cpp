/*
 * Drives the library's dialog, clipboard, list-view, event-pumping, explorer-tiling and shell
 * entry points against a real QApplication, which one global test environment creates before the
 * first test and destroys after the last. Blocking file dialogs are answered from inside their own
 * event loop by a polling timer that finds the visible QFileDialog and fills it in, accepts it or
 * cancels it. Every DesktopTest shares one initialised temporary root, because the process's
 * message bus stays in the root where its first window appeared. The explorer is played by a bus
 * window that keeps a rectangle and answers the tiling messages with the same 16-bit packing the
 * library uses.
 */
#include <gtest/gtest.h>
#include <poll.h>

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QStringListModel>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

#include "platform/fs/fs.h"
#include "platform/testing/testing.h"
#include "platform/winmsg/winmsg.h"
#include "services/include/hlvacc/hlvacc.h"
#include "services/tests/support.h"

namespace vexa::hlvacc {
namespace {

namespace stdfs = std::filesystem;
using test::writeFile;
using Clock = std::chrono::steady_clock;

// The application lives from before the first test to after the last, and ends before the
// program's static objects do (Qt's own among them).
class QtEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { app_ = std::make_unique<QApplication>(argc_, argv_); }
    // Resetting here, not in a destructor, ends the application while Qt's own static objects
    // still exist.
    void TearDown() override { app_.reset(); }
    QApplication& app() { return *app_; }

  private:
    // QApplication holds on to argc and to the argv array, so both are members that live exactly
    // as long as app_.
    int argc_ = 1;
    char name_[20] = "hlvacc_desktop_test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};
// googletest takes ownership of the environment and calls SetUp before the first test and TearDown
// after the last.
QtEnvironment* const qtEnvironment =
    static_cast<QtEnvironment*>(::testing::AddGlobalTestEnvironment(new QtEnvironment));

QApplication& application() {
    return qtEnvironment->app();
}

// The message bus of a process listens in the root where its first window appeared, so every
// test here shares one root.
class DesktopTest : public ::testing::Test {
  protected:
    // Created once for the whole suite and deleted after its last test, so every test sees the
    // same root and the same bus.
    static void SetUpTestSuite() { root_ = new testing::TempRoot(testing::TempRoot::kInitialised); }
    static void TearDownTestSuite() { delete std::exchange(root_, nullptr); }
    // create_directories does nothing when the folder exists, so tests may ask for the same name
    // twice.
    stdfs::path folder(const std::string& name) {
        stdfs::path path = root_->path() / "files" / name;
        stdfs::create_directories(path);
        return path;
    }
    static testing::TempRoot* root_;
};
testing::TempRoot* DesktopTest::root_ = nullptr;

// Calls `answer` with the next file dialog once it shows.
void whenDialogShows(std::function<void(QFileDialog&)> answer) {
    // Parented to the application so it outlives the calling scope. It must be started before the
    // blocking call, since it can only fire inside the dialog's event loop.
    auto* poll = new QTimer(&application());
    QObject::connect(poll, &QTimer::timeout, [poll, answer] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(widget);
            if (!dialog || !dialog->isVisible()) continue;
            // Stopped and scheduled for deletion before answering, so the answer runs once even if
            // it spins the event loop itself.
            poll->stop();
            poll->deleteLater();
            answer(*dialog);
            return;
        }
    });
    // Checks every 10 ms for a visible file dialog.
    poll->start(10);
}

// Types names (quoted when several) into the dialog's name box in `directory`, and accepts.
void typeAndAccept(QFileDialog& dialog, const stdfs::path& directory, const QString& typed) {
    dialog.setDirectory(QString::fromStdString(directory.string()));
    // Uses the non-native dialog's name box, whose object name is fileNameEdit.
    dialog.findChild<QLineEdit*>("fileNameEdit")->setText(typed);
    static_cast<QDialog&>(dialog).accept();
}

// The drive form of a host path, which is how the library writes paths into its buffers.
std::string z(const stdfs::path& path) {
    return fs::toHostDrive(path);
}

// Kind 2 opens several files. The filter text holds label|pattern pairs, then a NUL, then the
// default-extension pattern.
TEST_F(DesktopTest, OpenSeveralAnswersEveryPathWithCrLf) {
    stdfs::path music = folder("Music");
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3", "d.mp3"}) writeFile(music / name, "x");
    whenDialogShows([&](QFileDialog& d) {
        EXPECT_EQ(d.fileMode(), QFileDialog::ExistingFiles);
        typeAndAccept(d, music, "\"a.mp3\" \"b.mp3\" \"c.mp3\"");
    });
    std::vector<char> buffer(HLVACC_FILE_BUFFER_SIZE, 0);
    EXPECT_EQ(
        GetFilenameForOpenOrSave(nullptr, 2, "Add files", "MP3 files|*.mp3|\0*.mp3", buffer.data()),
        3);
    // Each chosen file comes back as folder, backslash and name, each followed by CR LF, and the
    // answer is their count.
    std::string folderText = z(music) + "\\";
    EXPECT_EQ(std::string(buffer.data()),
              folderText + "a.mp3\r\n" + folderText + "b.mp3\r\n" + folderText + "c.mp3\r\n");
    // One file chosen: its path and CR LF. The filter's second NUL is the empty pattern (no
    // default extension).
    whenDialogShows([&](QFileDialog& d) { typeAndAccept(d, music, "d.mp3"); });
    EXPECT_EQ(GetFilenameForOpenOrSave(nullptr, 2, nullptr, "MP3|*.mp3|\0", buffer.data()), 1);
    EXPECT_EQ(std::string(buffer.data()), folderText + "d.mp3\r\n");
}

// Kind 1 opens a single file. A path already in the buffer picks the dialog's starting folder and
// name.
TEST_F(DesktopTest, OpenShowsTitleFiltersAndTheCallersFile) {
    stdfs::path music = folder("Songs");
    writeFile(music / "b.mp3", "x");
    QWidget owner;
    owner.show();
    std::string initial = z(music / "b.mp3");
    std::vector<char> buffer(HLVACC_FILE_BUFFER_SIZE, 0);
    std::copy(initial.begin(), initial.end(), buffer.begin());
    whenDialogShows([&](QFileDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Open a song");
        EXPECT_EQ(d.parentWidget(), &owner);
        EXPECT_EQ(d.fileMode(), QFileDialog::ExistingFile);
        // "*.mp3;*.mp2" becomes the space-separated pattern list in parentheses, and the pattern
        // after the NUL becomes the default suffix without its "*.".
        EXPECT_EQ(d.nameFilters(), QStringList({"MP3 files (*.mp3 *.mp2)", "All files (*.*)"}));
        EXPECT_EQ(d.defaultSuffix(), "m3u");
        EXPECT_EQ(d.directory().absolutePath().toStdString(), music.string());
        EXPECT_EQ(d.findChild<QLineEdit*>("fileNameEdit")->text(), "b.mp3");
        static_cast<QDialog&>(d).accept();
    });
    EXPECT_EQ(
        GetFilenameForOpenOrSave(&owner, 1, "Open a song",
                                 "MP3 files|*.mp3;*.mp2|All files|*.*|\0*.m3u", buffer.data()),
        1);
    EXPECT_EQ(std::string(buffer.data()), initial);
}

TEST_F(DesktopTest, SaveAddsTheDefaultExtension) {
    stdfs::path lists = folder("Lists");
    writeFile(lists / "old.m3u", "x");
    std::vector<char> buffer(HLVACC_FILE_BUFFER_SIZE, 0);
    // Both kinds save. Kind 5 asks before overwriting and kind 6 does not; "party" gains the
    // default extension, while "old.m3u" already has it.
    struct Case {
        int kind;
        QString typed;
        std::string chosen;
        bool askOverwrite;
    } cases[] = {{5, "party", "party.m3u", true}, {6, "old.m3u", "old.m3u", false}};
    for (const Case& c : cases) {
        whenDialogShows([&](QFileDialog& d) {
            EXPECT_EQ(d.acceptMode(), QFileDialog::AcceptSave);
            EXPECT_EQ(d.testOption(QFileDialog::DontConfirmOverwrite), !c.askOverwrite);
            typeAndAccept(d, lists, c.typed);
        });
        // An empty buffer, so no earlier answer becomes the starting file.
        buffer[0] = 0;
        EXPECT_EQ(GetFilenameForOpenOrSave(nullptr, c.kind, "Save", "Play lists|*.m3u|\0*.m3u",
                                           buffer.data()),
                  1);
        EXPECT_EQ(std::string(buffer.data()), z(lists / c.chosen));
    }
}

TEST_F(DesktopTest, CancelAndUnknownKindsAnswerZero) {
    std::vector<char> buffer(HLVACC_FILE_BUFFER_SIZE, 0);
    // A cancelled dialog answers 0 for every dialog kind.
    for (int kind : {1, 2, 5, 6}) {
        whenDialogShows([](QFileDialog& d) { d.reject(); });
        EXPECT_EQ(GetFilenameForOpenOrSave(nullptr, kind, "t", "A|*.*|\0\0", buffer.data()), 0)
            << kind;
    }
    // No answerer is queued here, so a dialog that did show would block the test for good; these
    // kinds must answer 0 without showing one.
    for (int kind : {0, 3, 4, 7, -1}) {
        EXPECT_EQ(GetFilenameForOpenOrSave(nullptr, kind, "t", "A|*.*|\0\0", buffer.data()), 0);
    }
    EXPECT_EQ(GetFilenameForOpenOrSave(nullptr, 1, "t", "A|*.*|\0\0", nullptr), 0);
}

// The first dialog starts in the current directory, centred on its owner. The folder chosen there
// is where the next dialog starts, even one with no owner or title.
TEST_F(DesktopTest, FolderBrowserRemembersTheLastFolder) {
    stdfs::path chosen = folder("Chosen");
    QWidget owner;
    owner.setGeometry(100, 80, 700, 500);
    owner.show();
    char buffer[HLVACC_FOLDER_SIZE] = "untouched";
    whenDialogShows([&](QFileDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Pick a folder");
        EXPECT_EQ(d.fileMode(), QFileDialog::Directory);
        EXPECT_EQ(d.directory().absolutePath(), QDir::currentPath());
        EXPECT_EQ(d.frameGeometry().center(), owner.frameGeometry().center());
        d.setDirectory(QString::fromStdString(chosen.string()));
        static_cast<QDialog&>(d).accept();
    });
    EXPECT_EQ(ShellGetFolder(&owner, "Pick a folder", buffer), 1);
    EXPECT_EQ(std::string(buffer), z(chosen));
    whenDialogShows([&](QFileDialog& d) {
        EXPECT_EQ(d.directory().absolutePath().toStdString(), chosen.string());
        d.reject();
    });
    // A cancelled browse answers 0 and leaves the buffer as it was; a null buffer also answers 0.
    std::strcpy(buffer, "untouched");
    EXPECT_EQ(ShellGetFolder(nullptr, nullptr, buffer), 0);
    EXPECT_STREQ(buffer, "untouched");
    EXPECT_EQ(ShellGetFolder(nullptr, nullptr, nullptr), 0);
}

void putFilesOnClipboard(const std::vector<std::string>& paths) {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const auto& p : paths) urls << QUrl::fromLocalFile(QString::fromStdString(p));
    // A web URL goes with every list so that GetHDrop has to skip entries that are not local
    // files.
    urls << QUrl("http://www.example.com/not-a-file.mp3");
    data->setUrls(urls);
    QGuiApplication::clipboard()->setMimeData(data);
}

TEST_F(DesktopTest, ClipboardFileList) {
    std::vector<char> buffer(HLVACC_HDROP_SIZE, '?');
    QGuiApplication::clipboard()->setText("just text");
    // Text without file URLs answers 0 and empties the buffer, which started full of '?'.
    EXPECT_EQ(GetHDrop(nullptr, buffer.data()), 0);
    EXPECT_STREQ(buffer.data(), "");

    std::string longPath = "/tmp/" + std::string(260, 'l') + ".mp3";
    putFilesOnClipboard({"/tmp/a b.mp3", longPath, "/home/u/c.wav"});
    // The 269-character path and the web URL are both left out, so two paths are listed, each in
    // drive form with CR LF.
    EXPECT_EQ(GetHDrop(nullptr, buffer.data()), 2);
    EXPECT_STREQ(buffer.data(), "Z:\\tmp\\a b.mp3\r\nZ:\\home\\u\\c.wav\r\n");

    // 20 paths of 250 characters (in their Z: form): a path is taken while the text so far and
    // the path stay within 4095 characters.
    std::vector<std::string> many;
    for (int i = 0; i < 20; ++i) {
        many.push_back("/" + std::to_string(100 + i) + "/" + std::string(243, 'm'));
    }
    ASSERT_EQ(z(many[0]).size(), 250u);
    putFilesOnClipboard(many);
    size_t expected = 0, used = 0;
    while (expected < many.size() && used + 250 <= 4095) used += 252, ++expected;
    EXPECT_EQ(GetHDrop(nullptr, buffer.data()), int(expected));
    EXPECT_EQ(strlen(buffer.data()), used);
    EXPECT_LE(used + 1, size_t(HLVACC_HDROP_SIZE));
}

TEST_F(DesktopTest, ListViewTexts) {
    QTreeWidget tree;
    tree.setColumnCount(3);
    for (int i = 0; i < 3; ++i) {
        auto* item = new QTreeWidgetItem(&tree);
        for (int c = 0; c < 3; ++c) item->setText(c, QString("r%1c%2").arg(i).arg(c));
    }
    char buffer[HLVACC_LV_TEXT_SIZE];
    // Reading answers 0 on success, while writing answers 1. Row 1, column 2 reads "r1c2".
    EXPECT_EQ(GetLVItemText(&tree, 1, 2, buffer), 0);
    EXPECT_STREQ(buffer, "r1c2");
    EXPECT_EQ(SetLVItemText(&tree, 2, 1, "Track \xc3\xa9t\xc3\xa9"), 1);
    GetLVItemText(&tree, 2, 1, buffer);
    EXPECT_STREQ(buffer, "Track \xc3\xa9t\xc3\xa9");
    std::string longText(2000, 'x');
    EXPECT_EQ(SetLVItemText(&tree, 0, 0, longText.c_str()), 1);
    // Text that is too long is cut to 1023 characters, so with its NUL it still fits the read
    // buffer.
    EXPECT_EQ(tree.topLevelItem(0)->text(0).size(), 1023);
    GetLVItemText(&tree, 0, 0, buffer);
    EXPECT_EQ(strlen(buffer), 1023u);
    // A row past the end, a column past the end and a negative row each answer 0, and the read
    // leaves the buffer empty.
    for (auto [item, sub] : {std::pair{5, 0}, {0, 3}, {-1, 0}}) {
        std::strcpy(buffer, "junk");
        EXPECT_EQ(GetLVItemText(&tree, item, sub, buffer), 0);
        EXPECT_STREQ(buffer, "");
        EXPECT_EQ(SetLVItemText(&tree, item, sub, "x"), 0);
    }

    tree.setCurrentItem(tree.topLevelItem(1));
    tree.topLevelItem(2)->setSelected(true);
    // Clearing the focus empties the current index but keeps the selection.
    EXPECT_EQ(RemoveLVFocus(&tree), 1);
    EXPECT_FALSE(tree.currentIndex().isValid());
    EXPECT_TRUE(tree.topLevelItem(2)->isSelected());  // only the focus goes

    QListView list;
    QStringListModel model({"one", "two"});
    list.setModel(&model);
    // A list view has one column, fed by its model; writes go through to the model.
    EXPECT_EQ(GetLVItemText(&list, 1, 0, buffer), 0);
    EXPECT_STREQ(buffer, "two");
    EXPECT_EQ(SetLVItemText(&list, 0, 0, "uno"), 1);
    EXPECT_EQ(model.stringList().front(), "uno");

    // Handles that are not list views of this process are refused.
    QPushButton button;
    int notAWidget = 0;
    // A button is a live widget but no item view, the int is no widget at all, and null is refused
    // outright. All three act as failures.
    for (HlvWindow w : {HlvWindow(&button), HlvWindow(&notAWidget), HlvWindow(nullptr)}) {
        std::strcpy(buffer, "junk");
        EXPECT_EQ(GetLVItemText(w, 0, 0, buffer), 0);
        EXPECT_STREQ(buffer, "");
        EXPECT_EQ(SetLVItemText(w, 0, 0, "x"), 0);
        EXPECT_EQ(RemoveLVFocus(w), 0);
    }
}

TEST_F(DesktopTest, GoEventsDispatchesThenWaitsInRoundsOf100ms) {
    int rounds = 0;
    QTimer everyDispatch;
    QObject::connect(&everyDispatch, &QTimer::timeout, [&] { ++rounds; });
    // A zero-interval timer fires once per dispatch, so rounds counts dispatches.
    everyDispatch.start(0);
    bool posted = false;
    QMetaObject::invokeMethod(
        &application(), [&] { posted = true; }, Qt::QueuedConnection);
    int busMessages = 0;
    winmsg::WindowId window =
        winmsg::registerWindow("Pumped", "", [&](auto, const auto&) { return ++busMessages; });
    winmsg::postMessage(window, {winmsg::kWmUser, 0, 0});
    // Waits until the bus message is actually pending, so the first GoEvents has something to
    // deliver.
    pollfd waiting{winmsg::pendingFd(), POLLIN, 0};
    ASSERT_EQ(poll(&waiting, 1, 5000), 1);  // the bus delivers through its listener

    auto start = Clock::now();
    // Zero milliseconds dispatches exactly once: the queued call, the bus message and one timer
    // round, with no sleep.
    GoEvents(0);
    EXPECT_TRUE(posted);
    EXPECT_EQ(busMessages, 1);
    EXPECT_EQ(rounds, 1);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(100));

    rounds = 0;
    start = Clock::now();
    // 250, 150 and 50 ms left each start a 100 ms sleep, so there are three sleeps, at least 300
    // ms, and four dispatches.
    GoEvents(250);  // three waits, a dispatch before and after each
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_EQ(rounds, 4);

    rounds = 0;
    // A negative wait behaves like zero.
    GoEvents(-5);
    EXPECT_EQ(rounds, 1);
    winmsg::destroyWindow(window);
}

TEST_F(DesktopTest, MySleepWaitsWithoutDispatching) {
    bool posted = false;
    QMetaObject::invokeMethod(
        &application(), [&] { posted = true; }, Qt::QueuedConnection);
    auto start = Clock::now();
    // The queued call stays queued during the sleep and runs only at the next processEvents.
    MySleep(120);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(120));
    EXPECT_FALSE(posted);
    MySleep(-1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(posted);
}

// An explorer window on the bus that keeps its placement as the tiling protocol asks.
struct Explorer {
    QRect rect{10, 20, 300, 200};
    winmsg::WindowId id = winmsg::registerWindow(
        HLVACC_EXPLORER_WINDOW_CLASS, "Explorer", [this](auto, const winmsg::Message& m) {
            // Splits lParam into two sign-extended 16-bit halves, low half first, mirroring the
            // library's unpacking.
            auto low = [&] { return int(int16_t(std::get<int32_t>(m.lParam) & 0xFFFF)); };
            auto high = [&] { return int(int16_t(uint32_t(std::get<int32_t>(m.lParam)) >> 16)); };
            // Packs the low 16 bits of each value, low value first, as the library's packPair
            // does.
            auto pack = [](int a, int b) {
                return int32_t(uint16_t(a) | uint32_t(uint16_t(b)) << 16);
            };
            switch (m.msg) {
                case HLVACC_WM_GETPOS:
                    return pack(rect.x(), rect.y());
                case HLVACC_WM_GETSIZE:
                    return pack(rect.width(), rect.height());
                case HLVACC_WM_MOVE:
                    rect.moveTo(low(), high());
                    return 0;
                case HLVACC_WM_SIZE:
                    rect.setSize({low(), high()});
                    return 0;
            }
            return 0;
        });
    ~Explorer() { winmsg::destroyWindow(id); }
    // Reads the state kept by the bus, which the library changes through showWindow rather than
    // through this handler.
    winmsg::Placement placement() const { return winmsg::windowInfo(id)->state.placement; }
};

TEST_F(DesktopTest, ExplorerTilingAndItsUndoing) {
    Explorer explorer;
    // The explorer starts maximised, so tiling must first restore it and undoing must maximise it
    // again.
    winmsg::setWindowState(explorer.id, {winmsg::Placement::Maximized, true});
    QWidget own;
    own.setGeometry(50, 60, 400, 300);
    own.show();
    QRect area = own.screen()->availableGeometry();
    int half = area.height() / 2;

    EXPECT_EQ(AllineaConExplorer(&own, 1), 1);
    EXPECT_EQ(explorer.placement(), winmsg::Placement::Normal);
    EXPECT_EQ(explorer.rect,
              QRect(area.left(), area.top() + half, area.width(), area.height() - half));
    EXPECT_EQ(own.geometry(), QRect(area.left(), area.top(), area.width(), half));

    // Any mode other than 0 and 1 answers 1 and moves nothing.
    EXPECT_EQ(AllineaConExplorer(&own, 7), 1);  // other modes do nothing
    // Undoing brings back the explorer's normal rectangle and its maximised state, and the
    // caller's own geometry.
    EXPECT_EQ(AllineaConExplorer(&own, 0), 1);
    EXPECT_EQ(explorer.rect, QRect(10, 20, 300, 200));
    EXPECT_EQ(explorer.placement(), winmsg::Placement::Maximized);
    EXPECT_EQ(own.geometry(), QRect(50, 60, 400, 300));
    // The first undo cleared the record, so a second one has nothing to act on.
    EXPECT_EQ(AllineaConExplorer(&own, 0), 0);  // nothing arranged any more

    // A minimised explorer is minimised again, a maximised caller maximised again; an explorer
    // that went away cannot be restored.
    winmsg::setWindowState(explorer.id, {winmsg::Placement::Minimized, true});
    own.showMaximized();
    // Tiling restores the minimised explorer and takes the caller out of maximised before placing
    // it.
    EXPECT_EQ(AllineaConExplorer(&own, 1), 1);
    EXPECT_EQ(explorer.placement(), winmsg::Placement::Normal);
    EXPECT_FALSE(own.isMaximized());
    EXPECT_EQ(own.geometry(), QRect(area.left(), area.top(), area.width(), half));
    EXPECT_EQ(AllineaConExplorer(&own, 0), 1);
    EXPECT_EQ(explorer.placement(), winmsg::Placement::Minimized);
    EXPECT_TRUE(own.isMaximized());
    EXPECT_EQ(AllineaConExplorer(&own, 1), 1);
    // Once the explorer's window is gone, undoing answers 0.
    winmsg::destroyWindow(explorer.id);
    EXPECT_EQ(AllineaConExplorer(&own, 0), 0);
}

TEST_F(DesktopTest, ExplorerThatNeverAppears) {
    // The opener is pointed at the true command, which exits without showing any window.
    // AllineaConExplorer therefore waits out the full 3000 ms start time, answers 0 and leaves the
    // caller's geometry alone.
    setenv("VEXA_OPENER", "true", 1);
    QWidget own;
    own.setGeometry(50, 60, 400, 300);
    auto start = Clock::now();
    EXPECT_EQ(AllineaConExplorer(&own, 1), 0);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(3000));
    EXPECT_EQ(own.geometry(), QRect(50, 60, 400, 300));
    unsetenv("VEXA_OPENER");
}

TEST_F(DesktopTest, ShellProperties) {
    stdfs::path script = root_->path() / "properties.sh";
    stdfs::path log = root_->path() / "properties.log";
    writeFile(script, "#!/bin/sh\necho \"$1\" > \"" + log.string() + "\"\n");
    stdfs::permissions(script, stdfs::perms::owner_all);
    writeFile(root_->path() / "drive_c" / "song.mp3", "x");
    setenv("VEXA_PROPERTIES", script.c_str(), 1);
    EXPECT_NE(InvokeShellProperties("C:\\song.mp3"), 0);
    // C: maps to drive_c under the root, so the host path reaches the program.
    EXPECT_EQ(testing::readFile(log), (root_->path() / "drive_c" / "song.mp3").string() + "\n");
    // A file that does not exist and a null path both answer 0.
    EXPECT_EQ(InvokeShellProperties("C:\\missing.mp3"), 0);
    EXPECT_EQ(InvokeShellProperties(nullptr), 0);
    unsetenv("VEXA_PROPERTIES");
}

}  // namespace
}  // namespace vexa::hlvacc
