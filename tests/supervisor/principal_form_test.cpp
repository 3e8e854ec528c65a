// The main window: creation, the show step, the close protocol and the tray.
#include "supervisor/principal_form.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "form_fixture.h"
#include "sysops/system_error.h"
#include "tests/support/temp_dir.h"

namespace wardenix::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Each test gets a fresh temporary directory as the host's program directory, so rez.ini and the
// date file live there and nothing is shared between tests.
struct MainWindow : FormFixture {
  TempDir temp;
  fs::path dir;

  void SetUp() override {
    dir = temp.path();
    host.directory = from_utf8((dir / "").string());
    // The fixture's default date is keyed under C:\W\, so it is registered again under the
    // temporary directory; otherwise start-up would find no date there.
    host.file_dates[host.directory + u"varudedizerazidad.exe"] = {2015, 9, 30, 16, 11, 8, 0};
  }
  void TearDown() override {
    FormFixture::TearDown();
  }
  // Binary mode keeps the \r\n line ends exactly as the test writes them.
  void write_ini(const std::string& text) { std::ofstream(dir / "rez.ini", std::ios::binary) << text; }
};

TEST_F(MainWindow, StartsHiddenWithItsInitialComponents) {
  start();
  EXPECT_EQ(app.Title, u"Kestrane DazevaVIZ Wardenix");
  EXPECT_FALSE(app.ShowMainForm);
  EXPECT_EQ(form->State(), WindowState::Hidden);
  EXPECT_TRUE(form->TrayIcon1.visible);
  EXPECT_EQ(form->TrayIcon1.hint, u"Kestrane DazevaVIZ Wardenix");
  EXPECT_TRUE(form->tmIniciar.enabled());
  EXPECT_FALSE(form->tmFirebird.enabled());
  EXPECT_FALSE(form->tmServidor.enabled());
  EXPECT_EQ(form->tmServidor.interval(), 40000ms);
  EXPECT_EQ(form->edServidor.Text(), u"localhost");
  EXPECT_EQ(form->edPorta.Text(), u"3063");
  EXPECT_EQ(form->edProcesso.Text(), u"DAZEVAVIZ.EXE");
  EXPECT_EQ(form->edArquivo.Text(), u"C:\\KESTRANE\\REZ7\\DAZEVAVIZ.EXE");
  EXPECT_EQ(form->Tag, 0);
  EXPECT_TRUE(form->mmLog.Lines().empty());
  // The caption is the date file's date in the default formats: 2015-09-30 16:11:08 reads
  // 30/09/2015 16:11:08.
  EXPECT_EQ(form->Caption, u"Wardenix - Atualizado dia 30/09/2015 16:11:08");
  EXPECT_EQ(form->sts[0].text, u"Kestrane");
  EXPECT_EQ(form->sts[1].text, u"Versão.: 7.5.14.1");
  EXPECT_TRUE(error_boxes.empty());
}

TEST_F(MainWindow, CaptionFollowsTheSystemFormatsAndLeavesOutMidnight) {
  // With m/d/yyyy, 2016-01-02 00:00:00 reads 1/2/2016, month before day, and its midnight time is
  // left out entirely.
  host.formats = FormatSettings{u"m/d/yyyy", u"h:nn:ss ampm", u'/', u':', u"AM", u"PM"};
  host.file_dates[host.directory + u"varudedizerazidad.exe"] = {2016, 1, 2, 0, 0, 0, 0};
  start();
  EXPECT_EQ(form->Caption, u"Wardenix - Atualizado dia 1/2/2016");
}

TEST_F(MainWindow, MissingDateFileStopsTheCreationStepButNotTheProgram) {
  host.file_dates.clear();
  start();
  // With no date the creation step shows one error box and stops, leaving the caption and the
  // status panel at their defaults.
  EXPECT_EQ(error_boxes, (std::vector<UString>{u"Invalid argument to date encode"}));
  EXPECT_EQ(form->Caption, u"DazevaViz Wardenix");
  EXPECT_EQ(form->sts[1].text, u"Versão");
  // The start timer fires at 30 s all the same and logs its two lines.
  loop.run_until(30000ms);
  EXPECT_EQ(form->mmLog.Lines().size(), 2u);  // the supervision runs all the same
}

// The error box keeps its text; the diagnostic stream names the file and
// the system's reason.
TEST_F(MainWindow, MissingDateFileIsNamedInTheDiagnosticStream) {
  std::vector<std::pair<DiagnosticSeverity, std::string>> lines;
  diagnostics = [&lines](const DiagnosticLine& line) {
    // Only the text after each line's first 20 characters is compared.
    lines.emplace_back(line.severity, to_utf8(line.text).substr(20));
  };
  const UString path = host.directory + u"varudedizerazidad.exe";
  host.file_dates.clear();
  host.file_errors[path] = StandInOps::kNotPermitted;
  start();
  EXPECT_EQ(error_boxes, (std::vector<UString>{u"Invalid argument to date encode"}));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].first, DiagnosticSeverity::Warning);
  EXPECT_EQ(lines[0].second,
            "start-up: " + to_utf8(path) + " cannot be read: " +
                to_utf8(SystemErrorText(StandInOps::kNotPermitted)) +
                "; the window shows no date or version, and the probe's dataset gets no provider "
                "link");
}

// The show step falls back on its defaults when it cannot read rez.ini, as
// when there is none; a rez.ini that is there yet unreadable (a directory,
// which even root cannot read as a file) is named in the stream, a missing
// one is not, and neither touches the activity log.
TEST_F(MainWindow, AnUnreadableRezIniIsNamedInTheStreamAMissingOneIsNot) {
  // Each pass builds its own StandInWorld, because rez.ini is read only at a window's first
  // showing; both worlds share the fixture's directory and date.
  for (const bool unreadable : {true, false}) {
    SCOPED_TRACE(unreadable ? "a directory" : "missing");
    StandInWorld world;
    world.host.directory = host.directory;
    world.host.file_dates = host.file_dates;
    std::vector<std::pair<DiagnosticSeverity, std::string>> lines;
    world.start_window([&lines](const DiagnosticLine& line) {
      lines.emplace_back(line.severity, to_utf8(line.text).substr(20));
    });
    // The directory is made after the window starts but before the show step, which is where
    // rez.ini is read.
    if (unreadable) fs::create_directory(dir / "rez.ini");
    // HandleEvent runs the click the way the application's event handling would.
    world.app.HandleEvent([&] { world.form->Propriedades1Click(); });
    EXPECT_EQ(world.form->edServidor.Text(), u"localhost");
    EXPECT_EQ(world.form->edPorta.Text(), u"3063");
    EXPECT_TRUE(world.log().empty());
    if (unreadable) {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].first, DiagnosticSeverity::Warning);
      EXPECT_EQ(lines[0].second, "start-up: " + to_utf8(host.directory) +
                                     "rez.ini cannot be read: it is a directory, not a file; the "
                                     "defaults apply: localhost:3063");
      // Removed so the next pass, in the same directory, finds no rez.ini at all.
      fs::remove(dir / "rez.ini");
    } else {
      EXPECT_TRUE(lines.empty());
    }
  }
}

TEST_F(MainWindow, VersionWithoutVersionInformationReadsZeros) {
  host.version.reset();
  start();
  EXPECT_EQ(form->sts[1].text, u"Versão.: 0.0.0.0");
}

TEST_F(MainWindow, DefaultsWithoutRezIni) {
  start();
  form->Propriedades1Click();
  EXPECT_EQ(form->State(), WindowState::Shown);
  EXPECT_EQ(form->edServidor.Text(), u"localhost");
  EXPECT_EQ(form->edPorta.Text(), u"3063");
  // Without rez.ini the program path defaults to the host's directory, not the C:\KESTRANE path
  // set at creation.
  EXPECT_EQ(form->edArquivo.Text(), host.directory + u"DAZEVAVIZ.EXE");
}

TEST_F(MainWindow, RezIniIsReadAtTheFirstShowingOnly) {
  write_ini("[REZ]\r\nIPDS=server2\r\nPORTADS=4000\r\n");
  start();
  // At 10 s nothing has shown the window, so the creation values still stand.
  loop.run_until(10000ms);
  EXPECT_EQ(form->edServidor.Text(), u"localhost");
  EXPECT_EQ(form->edPorta.Text(), u"3063");
  form->Propriedades1Click();
  EXPECT_EQ(form->edServidor.Text(), u"server2");
  EXPECT_EQ(form->edPorta.Text(), u"4000");
  // The start sequence still runs once, 30 s after start.
  loop.run_until(30000ms);
  EXPECT_EQ(form->mmLog.Lines().size(), 2u);
  EXPECT_EQ(to_utf8(form->mmLog.Lines()[0]), "00:00:30: Iniciando Wardenix");
  // Background and back: no second show step, so the file is not read again.
  write_ini("[REZ]\r\nIPDS=server3\r\n");
  form->btnFecharClick();
  form->Propriedades1Click();
  EXPECT_EQ(form->edServidor.Text(), u"server2");
  // Running on to 120 s checks that the later showing did not start the sequence again: the first
  // line still dates from 30 s.
  loop.run_until(120000ms);
  EXPECT_EQ(log().front(), "00:00:30: Iniciando Wardenix");
}

TEST_F(MainWindow, FirstShowingAfterTheStartSequenceRunsItAgain30sLater) {
  // The Firebird service reports state 4, so each start sequence goes on to check it.
  ops.set_service(u"FirebirdServerDefaultInstance", 4);
  start();
  loop.run_until(45000ms);
  // The first showing at 45 s comes after the sequence ran at 30 s, so it arms tmIniciar again: 45
  // s + 30 s = 75 s.
  form->Propriedades1Click();
  EXPECT_TRUE(form->tmIniciar.enabled());
  loop.run_until(74999ms);
  // At 74 999 ms the log still holds the four lines of the first run.
  EXPECT_EQ(log().size(), 4u);
  loop.run_until(75000ms);
  // At 75 000 ms the log holds just the two lines of the second run.
  EXPECT_EQ(log(), (std::vector<std::string>{"00:01:15: Iniciando Wardenix",
                                             "00:01:15: Verificando Firebird"}));
}

TEST_F(MainWindow, CloseBoxAndSegundoPlanoSendTheWindowToTheBackground) {
  start();
  form->Propriedades1Click();
  // The close box hides the window to the tray instead of ending the program.
  form->CloseBoxClick();
  EXPECT_EQ(form->State(), WindowState::Background);
  EXPECT_TRUE(app.Minimized());
  EXPECT_FALSE(app.TaskbarVisible());
  EXPECT_TRUE(form->TrayIcon1.visible);
  form->Propriedades1Click();
  EXPECT_EQ(form->State(), WindowState::Shown);
  EXPECT_TRUE(app.TaskbarVisible());
  form->btnFecharClick();
  EXPECT_EQ(form->State(), WindowState::Background);
  // The supervision goes on untouched.
  loop.run_until(30000ms);
  EXPECT_EQ(log().size(), 2u);
  EXPECT_FALSE(app.Terminated());
}

TEST_F(MainWindow, FinalizarEndsTheProgramAtOnce) {
  start();
  // Posted so the click runs inside loop.run(), which returns only because Finalizar ends the
  // message loop; otherwise the test would block there.
  loop.post([&] { form->btnFinalizarClick(); });
  loop.run();  // returns: the message loop has ended
  EXPECT_EQ(form->Tag, TfrmPrincipal::kQuitRequested);
  EXPECT_EQ(form->State(), WindowState::Ended);
  EXPECT_FALSE(form->TrayIcon1.visible);
  EXPECT_TRUE(form->watchdogs().quitting());
  EXPECT_TRUE(app.Terminated());
}

TEST_F(MainWindow, FinalizarWakesASleepingWatchdogThatThenDoesNothing) {
  start();
  std::atomic<bool> acted{false};
  // A watchdog-style thread on the virtual clock sleeps 42 s; Finalizar at 5 s must wake it early.
  clock.start_thread([&] {
    if (form->watchdogs().sleep_for(42000ms)) acted = true;
  });
  loop.run_until(5000ms);
  form->btnFinalizarClick();
  EXPECT_TRUE(clock.wait_for_threads(kNoDeadline));
  // The clock still reads 5000 ms, so the sleep ended on the wake, not on its 42 s running out.
  EXPECT_EQ(clock.now(), 5000ms);
  // sleep_for reports the wake as false, so the thread skips its action.
  EXPECT_FALSE(acted);
}

TEST_F(MainWindow, TrayFinalizarDoesNothing) {
  start();
  // The tray's Finalizar entry leaves the window hidden and the program running.
  form->EncerrarServidor1Click();
  EXPECT_EQ(form->State(), WindowState::Hidden);
  EXPECT_FALSE(app.Terminated());
  EXPECT_EQ(to_utf8(form->PopupMenu1[2].caption), "Finalizar");
  EXPECT_EQ(to_utf8(form->PopupMenu1[1].caption), "-");
}

}  // namespace
}  // namespace wardenix::testing
