// The real dralun binary against real installations, on every backend.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "installation_test.h"
#include "program_runner.h"
#include "settings/blowfish.h"
#include "settings/settings_key.h"
#include "support/installation.h"

namespace dralun {

namespace {

const std::string kNorth = "KUNDE_NORD";
const std::string kSouth = "KUNDE_SUED";
const std::string kMissingClientSchema = "KUNDE_WEST";  // named by a client, never created

// Two clients with their cost centres and people; a third client names a
// schema that does not exist and a fourth is a consolidation row, which the
// client lookup never finds. Some values end in blanks, which the lookups
// clean up except where a failed switch ends the record early.
MasterData twoClientsWithPeople() {
  return {{kNorth, kSouth},
          {{"ZIRODORO",
            "insert into Vrs112Mnd (MndLiz, MndNum, MndKon, MndSta, MndSch) values "
            "('00001', '001', 0, 0, '" +
                padded(kNorth) + "'), ('00001', '002', 0, 0, '" + padded(kSouth) +
                "'), ('00001', '003', 0, 0, '" + padded(kMissingClientSchema) +
                "'), ('00001', '004', 1, 0, '" + padded(kNorth) + "')"},
           {"ZIRODORO",
            "insert into Vrs301Asw (AswNum, AswGVo, AswGbi, AswSta, AswPnr, AswLiz, AswMnd) values "
            "('1001', '2024-01-01 00:00:00', NULL, 0, '4711', '00001', '001'), "
            "('1002', '2024-01-01 00:00:00', NULL, 0, '4712', '00001', '001'), "
            "('2001', '2024-01-01 00:00:00', NULL, 0, '5811', '00001', '002'), "
            "('3001', '2023-01-01 00:00:00', '2024-02-29 00:00:00', 0, '4713', '00001', '001'), "
            "('4001', '2024-01-01 00:00:00', NULL, 0, '6811', '00001', '003'), "
            "('4002', '2024-01-01 00:00:00', NULL, 0, '6812 ', '00001', '003'), "
            "('5001', '2024-01-01 00:00:00', NULL, 0, '7811 ', '00001', '004')"},
           {kNorth,
            "insert into O1003KSTSTELLE (KstApz, KstNum, KstSta) values "
            "('12', 'KST-N12', 0), ('13', 'KST-N13  ', 0)"},
           {kSouth,
            "insert into O1003KSTSTELLE (KstApz, KstNum, KstSta) values "
            "('12', 'KST-S12', 0), ('20', 'KST-S20', 0)"}}};
}

class DralunRunTest : public InstallationTest {
 protected:
  DralunRunTest() : InstallationTest(twoClientsWithPeople()) {}

  void prepare() override { writeSettingsFile(validSettings()); }

  SettingsValues validSettings() const {
    // The batch drops the stored schema's last character.
    return installationSettings("ZIRODORO ");
  }

  ProgramRun runDralun(std::vector<std::string> arguments) {
    ProgramRun run = runProgram(DRALUN_BINARY, arguments);
    EXPECT_EQ(run.errors, "") << "nothing may go to standard error";
    return run;
  }

  ProgramRun runWithDefaults() {
    return runDralun({settingsPath(), sourcePath(), parameterPath()});
  }

  // Every stored booking of a schema: personnel number, date, time of day,
  // function code, identifier and cost centre.
  std::vector<TestRow> bookings(const std::string& schema) {
    std::vector<TestRow> rows =
        installation_->query(schema,
                             "select BchPnr, BchVon, BchUhr, BchFkt, BchFcd, BchKst from VRS321BCH "
                             "order by BchPnr, BchVon, BchUhr");
    // The date part of BchUhr is the database's business; the time is ours.
    for (TestRow& row : rows) {
      if (row[2] && row[2]->size() >= 8) row[2] = row[2]->substr(row[2]->size() - 8);
    }
    return rows;
  }

  std::vector<TestRow> logRows() {
    return installation_->query(
        "ZIRODORO",
        "select LogPrg, LogPrm, LogSch, LogPnr, LogDtm, LogMod, LogFkt, LogTErr, LogTTxt, "
        "LogSErr, LogSTxt, LogMsg, LogTyp, LogStz, LogDat from Vrs001Log order by LogPnr");
  }
};

TestRow booking(const std::string& pnr, const std::string& date, const std::string& time,
                const std::string& functionName, std::optional<std::string> costCentre) {
  return {pnr, date + " 00:00:00", time, "25", functionName, costCentre};
}

TEST_P(DralunRunTest, WrongArgumentCountPrintsOnlyTheUsageText) {
  const std::string usage =
      "Syntax: dralun <Ini-Datei> <Quelle> <Parm-Datei> [<KSW-Bezeichner>]\n\n"
      "Ini-Datei  :\n VORANTIUM-Ini-Datei\n\n"
      "Quelle     :\n Datei mit Kostenstellenwechsel-Buchungen.\n\n"
      "Parm-Datei :\n Parameter-Datei fuer PLQ.\n\n"
      "KSW-Bez.   :\n Kostenstellenwechsel-Bezeichner (Default: \"KSW\")\n\n";
  const std::vector<std::vector<std::string>> wrongCalls = {
      {},
      {"--help"},
      {settingsPath()},
      {settingsPath(), sourcePath()},
      {settingsPath(), sourcePath(), parameterPath(), "KSW", "extra"}};
  for (const std::vector<std::string>& arguments : wrongCalls) {
    const ProgramRun run = runDralun(arguments);
    EXPECT_EQ(run.output, usage) << arguments.size() << " arguments";
    EXPECT_EQ(run.exitCode, 1);
  }
}

TEST_P(DralunRunTest, SetUpFailuresEndTheRunWithTheirMessage) {
  struct Case {
    const char* name;
    SettingsValues settings;
    bool removeSource;
    std::string expected;
    std::vector<std::string> arguments;  // the usual three when empty
  };
  SettingsValues unknownService = validSettings();
  unknownService.net8 = "nowhere:x";
  SettingsValues oneCharacterSchema = validSettings();
  oneCharacterSchema.schema = "Z";
  SettingsValues emptySchema = validSettings();
  emptySchema.schema = "";
  SettingsValues unknownSchema = validSettings();
  unknownSchema.schema = "NICHTDA ";
  const Case cases[] = {
      // The message names VORANTIUM.INI whatever the file is called.
      {"settings file missing",
       validSettings(),
       false,
       "dralun: Start.\nVORANTIUM.INI not found\n",
       {directory_ + "/dralun.ini", sourcePath(), parameterPath()}},
      {"settings path names a directory",
       validSettings(),
       false,
       "dralun: Start.\nVORANTIUM.INI not found\n",
       {directory_, sourcePath(), parameterPath()}},
      {"unknown service", unknownService, false, "dralun: Start.\ndbConnect_Error: -12154\n", {}},
      {"schema empty after its last character is dropped",
       oneCharacterSchema,
       false,
       "dralun: Start.\ndbConnect_Error: -44003\n",
       {}},
      {"empty schema value loses no character",
       emptySchema,
       false,
       "dralun: Start.\ndbConnect_Error: -44003\n",
       {}},
      {"unknown schema", unknownSchema, false, "dralun: Start.\ndbConnect_Error: -1435\n", {}},
      // Before the function identifier is printed.
      {"source file missing",
       validSettings(),
       true,
       "dralun: Start.\nFehler beim \xF6"
       "ffnen der Datei: " +
           sourcePath(),
       {settingsPath(), sourcePath(), parameterPath(), "KSW-X"}},
      {"source path names a directory",
       validSettings(),
       false,
       "dralun: Start.\nFehler beim \xF6"
       "ffnen der Datei: " +
           directory_,
       {settingsPath(), directory_, parameterPath()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeSettingsFile(c.settings);
    writeSource({sourceRecord("150324", "080000", "1001", "0000012")});
    if (c.removeSource) std::remove(sourcePath().c_str());
    const ProgramRun run = c.arguments.empty() ? runWithDefaults() : runDralun(c.arguments);
    EXPECT_EQ(run.output, c.expected);
    EXPECT_EQ(run.exitCode, 1);
  }
  EXPECT_TRUE(bookings(kNorth).empty());
  EXPECT_EQ(readFileBytes(parameterPath()), "");
}

TEST_P(DralunRunTest, WholeRunAcrossTwoClients) {
  writeSource({sourceRecord("150324", "073012", "1001", "0000012"),
               sourceRecord("150324", "073155", "2001", "0000020"),
               sourceRecord("150324", "120000", "1001", "0000013"),
               sourceRecord("160324", "080000", "1002", "0000099")});
  writeFileBytes(parameterPath(), "earlier line\n");

  const ProgramRun run = runDralun({settingsPath(), sourcePath(), parameterPath(), "KSW-E2E"});

  EXPECT_EQ(run.output,
            "dralun: Start.\n"
            "Kostenstellenwechsel-Bezeichner: <KSW-E2E>\n"
            "[1]: <150324>, <073012>, <1001>, <12> eingelesen.\n"
            "Personalnummer: <4711>\n"
            "Kostenstelle: <KST-N12>\n"
            "[2]: <150324>, <073155>, <2001>, <20> eingelesen.\n"
            "Personalnummer: <5811>\n"
            "Kostenstelle: <KST-S20>\n"
            "[3]: <150324>, <120000>, <1001>, <13> eingelesen.\n"
            "Personalnummer: <4711>\n"
            "Kostenstelle: <KST-N13>\n"
            "[4]: <160324>, <080000>, <1002>, <99> eingelesen.\n"
            "Personalnummer: <4712>\n"
            "Zum Arbeitsplatz (99) konnte keine Kostenstelle entnommen werden.\n"
            "Sortierte Liste:\n"
            "4711,15.03.2024\n"
            "4711,15.03.2024\n"
            "4712,16.03.2024\n"
            "5811,15.03.2024\n"
            "dralun: Ende.\n");
  EXPECT_EQ(run.exitCode, 0);

  // Each booking is stored in its own client's schema, with zero seconds.
  EXPECT_EQ(bookings(kNorth),
            (std::vector<TestRow>{booking("4711", "2024-03-15", "07:30:00", "KSW-E2E", "KST-N12"),
                                  booking("4711", "2024-03-15", "12:00:00", "KSW-E2E", "KST-N13"),
                                  booking("4712", "2024-03-16", "08:00:00", "KSW-E2E", {})}));
  EXPECT_EQ(
      bookings(kSouth),
      (std::vector<TestRow>{booking("5811", "2024-03-15", "07:31:00", "KSW-E2E", "KST-S20")}));
  EXPECT_EQ(readFileBytes(parameterPath()),
            "earlier line\n"
            "KUNDE_NORD          ,4711    ,15.03.2024\n"
            "KUNDE_NORD          ,4712    ,16.03.2024\n"
            "KUNDE_SUED          ,5811    ,15.03.2024\n");
  EXPECT_TRUE(logRows().empty());
}

TEST_P(DralunRunTest, EmptySourceFileListsNothingAndOnlyCreatesTheParameterFile) {
  const std::optional<std::string> earlierContents[] = {std::nullopt, "earlier line\n"};
  for (const std::optional<std::string>& earlier : earlierContents) {
    SCOPED_TRACE(earlier ? "parameter file exists" : "parameter file missing");
    startAfresh();
    writeSource({});
    if (earlier) writeFileBytes(parameterPath(), *earlier);
    const ProgramRun run = runWithDefaults();
    EXPECT_EQ(run.output, "dralun: Start.\nSortierte Liste:\ndralun: Ende.\n");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(std::filesystem::exists(parameterPath()));
    EXPECT_EQ(readFileBytes(parameterPath()), earlier.value_or(""));
    EXPECT_TRUE(bookings(kNorth).empty());
    EXPECT_TRUE(logRows().empty());
  }
}

TEST_P(DralunRunTest, FourthArgumentGivesTheFunctionIdentifierAsItIs) {
  struct Case {
    const char* name;
    std::optional<std::string> argument;
    std::string line;                       // printed after the start message
    std::optional<std::string> storedName;  // an empty identifier is stored as NULL
  };
  const std::string fortyCharacters = "KSW-" + std::string(26, 'x') + "0123456789";
  const std::string firstThirtyOne = fortyCharacters.substr(0, 31);
  const Case cases[] = {
      {"no fourth argument", std::nullopt, "", "KSW"},
      {"empty fourth argument", "", "Kostenstellenwechsel-Bezeichner: <>\n", std::nullopt},
      {"forty characters", fortyCharacters,
       "Kostenstellenwechsel-Bezeichner: <" + firstThirtyOne + ">\n", firstThirtyOne},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startAfresh();
    writeSource({sourceRecord("150324", "080000", "1001", "0000012")});
    std::vector<std::string> arguments = {settingsPath(), sourcePath(), parameterPath()};
    if (c.argument) arguments.push_back(*c.argument);
    const ProgramRun run = runDralun(arguments);
    EXPECT_EQ(run.output.substr(0, std::string("dralun: Start.\n").size() + c.line.size() + 5),
              "dralun: Start.\n" + c.line + "[1]: ");
    EXPECT_EQ(run.exitCode, 0);
    const std::vector<TestRow> stored = bookings(kNorth);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0][4], c.storedName);
  }
}

struct LookupScenario {
  const char* name;
  std::vector<std::string> records;
  std::string expectedOutputPart;
  std::map<std::string, std::vector<TestRow>> expectedBookings;
  std::size_t expectedLogRows;
  std::string expectedParameterFile;
};

TEST_P(DralunRunTest, LookupFailuresAreReportedAndTheRunGoesOn) {
  const LookupScenario scenarios[] = {
      {"unknown badge",
       {sourceRecord("150324", "080000", "9999", "0000012")},
       "[1]: <150324>, <080000>, <9999>, <12> eingelesen.\n"
       "Zur Ausweisnummer (9999) konnte keine Personalnummer entnommen werden.\n"
       "Sortierte Liste:\n,15.03.2024\n",
       {{kNorth, {}}},
       1,
       ""},
      {"assignment expired the day before",
       {sourceRecord("290224", "080000", "3001", "0000012"),
        sourceRecord("010324", "080000", "3001", "0000012")},
       "[2]: <010324>, <080000>, <3001>, <12> eingelesen.\n"
       "Zur Ausweisnummer (3001) konnte keine Personalnummer entnommen werden.\n",
       {{kNorth, {booking("4713", "2024-02-29", "08:00:00", "KSW", "KST-N12")}}},
       1,
       "KUNDE_NORD          ,4713    ,29.02.2024\n"},
      {"client lookup fails",
       {sourceRecord("150324", "070000", "1001", "0000012"),
        sourceRecord("150324", "080000", "5001", "0000013")},
       "[2]: <150324>, <080000>, <5001>, <13> eingelesen.\n"
       "-Schemaname konnte der Mandantentabelle nicht entnommen werden:\n"
       "  Liz: 00001, Mnd: 004, Kon: 0\n"
       "Personalnummer: <7811>\n"
       "Kostenstelle: <KST-N13>\n",
       {{kNorth,
         {booking("4711", "2024-03-15", "07:00:00", "KSW", "KST-N12"),
          booking("7811", "2024-03-15", "08:00:00", "KSW", "KST-N13")}}},
       0,
       "KUNDE_NORD          ,4711    ,15.03.2024\n"
       "                    ,7811    ,15.03.2024\n"},
      // The switch is tried once; the second record goes on in the schema
      // the session has. Neither booking is stored in another client's
      // schema: both fail with the switch's status.
      {"schema switch fails",
       {sourceRecord("150324", "070000", "1001", "0000012"),
        sourceRecord("150324", "080000", "4001", "0000012"),
        sourceRecord("150324", "090000", "4001", "0000013")},
       "[2]: <150324>, <080000>, <4001>, <12> eingelesen.\n"
       "- Schema konnte nicht gewechselt werden: KUNDE_WEST          \n"
       "[3]: <150324>, <090000>, <4001>, <13> eingelesen.\n"
       "Personalnummer: <6811>\n"
       "Kostenstelle: <KST-N13>\n",
       {{kNorth, {booking("4711", "2024-03-15", "07:00:00", "KSW", "KST-N12")}}},
       2,
       "KUNDE_NORD          ,4711    ,15.03.2024\n"
       "KUNDE_WEST          ,6811    ,15.03.2024\n"},
      // 7811 has no client schema and sorts after 5811 of the other client:
      // its booking goes to the schema its cost centre was looked up in, not
      // to the one the insert before it left the session in.
      {"booking without a client schema after another client's",
       {sourceRecord("150324", "070000", "1001", "0000012"),
        sourceRecord("150324", "080000", "5001", "0000013"),
        sourceRecord("150324", "090000", "2001", "0000020"),
        sourceRecord("150324", "100000", "1001", "0000012")},
       "[4]: <150324>, <100000>, <1001>, <12> eingelesen.\n"
       "Personalnummer: <4711>\n"
       "Kostenstelle: <KST-N12>\n"
       "Sortierte Liste:\n"
       "4711,15.03.2024\n"
       "4711,15.03.2024\n"
       "5811,15.03.2024\n"
       "7811,15.03.2024\n",
       {{kNorth,
         {booking("4711", "2024-03-15", "07:00:00", "KSW", "KST-N12"),
          booking("4711", "2024-03-15", "10:00:00", "KSW", "KST-N12"),
          booking("7811", "2024-03-15", "08:00:00", "KSW", "KST-N13")}},
        {kSouth, {booking("5811", "2024-03-15", "09:00:00", "KSW", "KST-S20")}}},
       0,
       "KUNDE_NORD          ,4711    ,15.03.2024\n"
       "KUNDE_SUED          ,5811    ,15.03.2024\n"
       "                    ,7811    ,15.03.2024\n"},
      // The lookups end in the other client's schema: the booking still goes
      // where its own cost centre was found.
      {"booking without a client schema, lookups ending elsewhere",
       {sourceRecord("150324", "070000", "1001", "0000012"),
        sourceRecord("150324", "080000", "5001", "0000013"),
        sourceRecord("150324", "090000", "2001", "0000020")},
       "[2]: <150324>, <080000>, <5001>, <13> eingelesen.\n"
       "-Schemaname konnte der Mandantentabelle nicht entnommen werden:\n"
       "  Liz: 00001, Mnd: 004, Kon: 0\n"
       "Personalnummer: <7811>\n"
       "Kostenstelle: <KST-N13>\n",
       {{kNorth,
         {booking("4711", "2024-03-15", "07:00:00", "KSW", "KST-N12"),
          booking("7811", "2024-03-15", "08:00:00", "KSW", "KST-N13")}},
        {kSouth, {booking("5811", "2024-03-15", "09:00:00", "KSW", "KST-S20")}}},
       0,
       "KUNDE_NORD          ,4711    ,15.03.2024\n"
       "KUNDE_SUED          ,5811    ,15.03.2024\n"
       "                    ,7811    ,15.03.2024\n"},
      // Before the first switch the session is in the system schema, which
      // has no cost centres and no bookings: the booking fails there rather
      // than landing in a client's table it was never looked up in.
      {"booking without a client schema looked up before the first switch",
       {sourceRecord("150324", "080000", "5001", "0000013"),
        sourceRecord("150324", "070000", "1001", "0000012")},
       "[1]: <150324>, <080000>, <5001>, <13> eingelesen.\n"
       "-Schemaname konnte der Mandantentabelle nicht entnommen werden:\n"
       "  Liz: 00001, Mnd: 004, Kon: 0\n"
       "Personalnummer: <7811>\n"
       "Zum Arbeitsplatz (13) konnte keine Kostenstelle entnommen werden.\n",
       {{kNorth, {booking("4711", "2024-03-15", "07:00:00", "KSW", "KST-N12")}}},
       1,
       "KUNDE_NORD          ,4711    ,15.03.2024\n"
       "                    ,7811    ,15.03.2024\n"},
      // Answers are reused only for the same question: the same workplace
      // in another client's schema is asked again.
      {"same workplace in both clients, asked again",
       {sourceRecord("150324", "070000", "1001", "0000012"),
        sourceRecord("150324", "080000", "2001", "0000012"),
        sourceRecord("150324", "090000", "1001", "0000012"),
        sourceRecord("150324", "100000", "1001", "0000099"),
        sourceRecord("150324", "110000", "1001", "0000099")},
       "[2]: <150324>, <080000>, <2001>, <12> eingelesen.\n"
       "Personalnummer: <5811>\n"
       "Kostenstelle: <KST-S12>\n"
       "[3]: <150324>, <090000>, <1001>, <12> eingelesen.\n"
       "Personalnummer: <4711>\n"
       "Kostenstelle: <KST-N12>\n"
       "[4]: <150324>, <100000>, <1001>, <99> eingelesen.\n"
       "Personalnummer: <4711>\n"
       "Zum Arbeitsplatz (99) konnte keine Kostenstelle entnommen werden.\n"
       "[5]: <150324>, <110000>, <1001>, <99> eingelesen.\n"
       "Personalnummer: <4711>\n"
       "Zum Arbeitsplatz (99) konnte keine Kostenstelle entnommen werden.\n",
       {{kNorth,
         {booking("4711", "2024-03-15", "07:00:00", "KSW", "KST-N12"),
          booking("4711", "2024-03-15", "09:00:00", "KSW", "KST-N12"),
          booking("4711", "2024-03-15", "10:00:00", "KSW", {}),
          booking("4711", "2024-03-15", "11:00:00", "KSW", {})}},
        {kSouth, {booking("5811", "2024-03-15", "08:00:00", "KSW", "KST-S12")}}},
       0,
       "KUNDE_NORD          ,4711    ,15.03.2024\n"
       "KUNDE_SUED          ,5811    ,15.03.2024\n"},
      {"unknown or empty workplace",
       {sourceRecord("150324", "080000", "1002", "0000099"),
        sourceRecord("160324", "080000", "1002", "0000000")},
       "[1]: <150324>, <080000>, <1002>, <99> eingelesen.\n"
       "Personalnummer: <4712>\n"
       "Zum Arbeitsplatz (99) konnte keine Kostenstelle entnommen werden.\n"
       "[2]: <160324>, <080000>, <1002>, <> eingelesen.\n"
       "Personalnummer: <4712>\n"
       "Zum Arbeitsplatz () konnte keine Kostenstelle entnommen werden.\n",
       {{kNorth,
         {booking("4712", "2024-03-15", "08:00:00", "KSW", {}),
          booking("4712", "2024-03-16", "08:00:00", "KSW", {})}}},
       0,
       "KUNDE_NORD          ,4712    ,15.03.2024\n"
       "KUNDE_NORD          ,4712    ,16.03.2024\n"},
  };
  for (const LookupScenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    startAfresh();
    writeSource(scenario.records);
    const ProgramRun run = runWithDefaults();
    EXPECT_NE(run.output.find(scenario.expectedOutputPart), std::string::npos) << run.output;
    EXPECT_EQ(run.output.substr(run.output.size() - 14), "dralun: Ende.\n");
    EXPECT_EQ(run.exitCode, 0);
    for (const auto& [schema, expected] : scenario.expectedBookings) {
      EXPECT_EQ(bookings(schema), expected) << schema;
    }
    if (scenario.expectedBookings.count(kSouth) == 0) {
      EXPECT_TRUE(bookings(kSouth).empty());
    }
    EXPECT_EQ(logRows().size(), scenario.expectedLogRows);
    EXPECT_EQ(readFileBytes(parameterPath()), scenario.expectedParameterFile);
  }
}

TEST_P(DralunRunTest, SchemaSwitchFailureFailsItsBookingsInsteadOfStoringThemElsewhere) {
  writeSource({sourceRecord("150324", "070000", "1001", "0000012"),
               sourceRecord("150324", "080000", "4001", "0000012")});
  const ProgramRun run = runWithDefaults();
  EXPECT_NE(run.output.find("Fehler beim Einfuegen der Buchung in Vrs321Bch (-1435)\n"
                            "Schemaname:  <KUNDE_WEST          >\n"
                            "Personalnummer:  <6811>\n"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.exitCode, 0);
}

// The record whose switch failed keeps its personnel number as the person
// lookup gave it and gets no cost centre; the next record of that schema
// makes no second attempt and is completed in the schema the session has.
TEST_P(DralunRunTest, FailedSwitchLeavesPersonnelNumberUncleanedAndNoCostCentre) {
  writeSource({sourceRecord("150324", "070000", "1001", "0000012"),
               sourceRecord("150324", "080000", "4002", "0000012"),
               sourceRecord("150324", "090000", "4001", "0000013")});
  const ProgramRun run = runWithDefaults();
  EXPECT_NE(run.output.find("[2]: <150324>, <080000>, <4002>, <12> eingelesen.\n"
                            "- Schema konnte nicht gewechselt werden: KUNDE_WEST          \n"
                            "[3]: <150324>, <090000>, <4001>, <13> eingelesen.\n"
                            "Personalnummer: <6811>\n"
                            "Kostenstelle: <KST-N13>\n"
                            "Sortierte Liste:\n"
                            "4711,15.03.2024\n"
                            "6811,15.03.2024\n"
                            "6812 ,15.03.2024\n"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("Fehler beim Einfuegen der Buchung in Vrs321Bch (-1435)\n"
                            "Schemaname:  <KUNDE_WEST          >\n"
                            "Personalnummer:  <6812 >\n"
                            "Buchungsdatum:   <150324>\n"
                            "Buchungsuhrzeit: <080000>\n"
                            "Funktionscode:   <25>\n"
                            "Funktionsname:   <KSW>\n"
                            "Kostenstelle:    <>\n"
                            "\nSQL-Fehler:\n"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.exitCode, 0);
  // "6811" and "6812 " are different people to the duplicate rule.
  EXPECT_EQ(readFileBytes(parameterPath()),
            "KUNDE_NORD          ,4711    ,15.03.2024\n"
            "KUNDE_WEST          ,6811    ,15.03.2024\n"
            "KUNDE_WEST          ,6812    ,15.03.2024\n");
}

// Two swipes of one person in the same minute break the bookings' unique key.
const std::vector<std::string> kDuplicateSwipe = {
    sourceRecord("150324", "123405", "1001", "0000012"),
    sourceRecord("150324", "123455", "1001", "0000012"),
    sourceRecord("150324", "130000", "1002", "0000013"),
    sourceRecord("150324", "070000", "2001", "0000020")};

TEST_P(DralunRunTest, FailedInsertIsPrintedLoggedAndCommitted) {
  writeSource(kDuplicateSwipe);
  const ProgramRun run = runWithDefaults();

  const std::string block =
      "Fehler beim Einfuegen der Buchung in Vrs321Bch (-1)\n"
      "Schemaname:  <KUNDE_NORD          >\n"
      "Personalnummer:  <4711>\n"
      "Buchungsdatum:   <150324>\n"
      "Buchungsuhrzeit: <123400>\n"
      "Funktionscode:   <25>\n"
      "Funktionsname:   <KSW>\n"
      "Kostenstelle:    <KST-N12>\n"
      "\nSQL-Fehler:\n"
      "\n\nError in function: SQLInsertVrs321Bch\n"
      "  Pnr: 4711, Datum: 20240315, ErrNr: 1065\n"
      "  sqlcode: -1, sqlmsg: ORA-00001: ";
  const std::size_t at = run.output.find(block);
  ASSERT_NE(at, std::string::npos) << run.output;
  const std::size_t messageEnd = run.output.find("\n\n", at + block.size());
  ASSERT_NE(messageEnd, std::string::npos);
  const std::string message =
      "ORA-00001: " + run.output.substr(at + block.size(), messageEnd - at - block.size());
  EXPECT_NE(run.output.find("\n\nMessage:\n- Text  : " + message +
                                "\n- Number: 1\n- Code  : Vrs321Bch\ndralun: Ende.\n",
                            at),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.exitCode, 0);

  const std::vector<TestRow> rows = logRows();
  ASSERT_EQ(rows.size(), 1u);
  const TestRow& row = rows[0];
  std::string storedMessage = message;
  for (char& c : storedMessage) {
    if (c == '\'') c = '"';
  }
  const std::string arguments = settingsPath() + " " + sourcePath() + " " + parameterPath();
  // A path without a backslash gives no program name.
  const TestRow expectedStart = {std::nullopt,
                                 arguments,
                                 std::nullopt,
                                 "4711",
                                 "2024-03-15 00:00:00",
                                 "DRALUN",
                                 "SQLInsertVrs321Bch",
                                 "1065",
                                 "Buchung konnte nicht eingefuegt werden",
                                 "-1",
                                 storedMessage,
                                 "Vrs321Bch",
                                 "1"};
  EXPECT_EQ(TestRow(row.begin(), row.begin() + 13), expectedStart);
  ASSERT_TRUE(row[13].has_value());
  EXPECT_EQ(row[13]->size(), 14u);
  EXPECT_TRUE(row[14].has_value());

  EXPECT_EQ(bookings(kNorth),
            (std::vector<TestRow>{booking("4711", "2024-03-15", "12:34:00", "KSW", "KST-N12"),
                                  booking("4712", "2024-03-15", "13:00:00", "KSW", "KST-N13")}));
  EXPECT_EQ(readFileBytes(parameterPath()),
            "KUNDE_NORD          ,4711    ,15.03.2024\n"
            "KUNDE_NORD          ,4712    ,15.03.2024\n"
            "KUNDE_SUED          ,5811    ,15.03.2024\n");
}

TEST_P(DralunRunTest, ParameterFileFailureLeavesInsertsAfterTheLastCommitUncommitted) {
  struct Case {
    std::string path;
    std::string message;
    size_t newLogRows;
  };
  const std::string unopenable = directory_ + "/no/such/dir/plq.parm";
  const Case cases[] = {
      {unopenable, "Fehler beim oeffnen der Datei: " + unopenable + "\n", 1},
      // /dev/full opens, then refuses every write as a full disk does. The
      // booking the first run committed counts as stored by it: only the
      // file's own second swipe is logged again.
      {"/dev/full", "Fehler beim Schreiben der Datei: /dev/full\n", 1},
  };
  writeSource(kDuplicateSwipe);
  for (const Case& c : cases) {
    const size_t logRowsBefore = logRows().size();
    const ProgramRun run = runDralun({settingsPath(), sourcePath(), c.path});

    ASSERT_GE(run.output.size(), c.message.size()) << c.path;
    EXPECT_EQ(run.output.substr(run.output.size() - c.message.size()), c.message);
    EXPECT_EQ(run.output.find("dralun: Ende."), std::string::npos) << c.path;
    EXPECT_EQ(run.exitCode, 1) << c.path;

    // The failed insert's commit covers the booking before it and its run log
    // row; the bookings after it are lost with the session.
    EXPECT_EQ(bookings(kNorth),
              (std::vector<TestRow>{booking("4711", "2024-03-15", "12:34:00", "KSW", "KST-N12")}))
        << c.path;
    EXPECT_TRUE(bookings(kSouth).empty()) << c.path;
    EXPECT_EQ(logRows().size(), logRowsBefore + c.newLogRows) << c.path;
  }
}

// --- Session-level failures, commits and what the run leaves behind ----------

const std::string kStopLineStart = "dralun: Abbruch wegen Datenbankfehler (";
const std::string kStopLineEnd = "); seit dem letzten Commit nichts gespeichert.\n";

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

size_t occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// A run that ended with the stop line: what it printed before, and the
// status message the line names.
struct Stop {
  std::string before;
  std::string message;
};

std::optional<Stop> stopOf(const std::string& output) {
  const size_t at = output.rfind(kStopLineStart);
  if (at == std::string::npos || !endsWith(output, kStopLineEnd)) return std::nullopt;
  const size_t messageStart = at + kStopLineStart.size();
  if (output.size() < messageStart + kStopLineEnd.size()) return std::nullopt;
  const std::string message =
      output.substr(messageStart, output.size() - kStopLineEnd.size() - messageStart);
  if (message.find('\n') != std::string::npos) return std::nullopt;
  return Stop{output.substr(0, at), message};
}

// Runs dralun with its standard output on `outputFd` and SIGPIPE as a shell
// leaves it; the exit code, or -1 when a signal ended it.
int exitCodeWithOutputTo(int outputFd, const std::vector<std::string>& arguments) {
  const pid_t child = fork();
  if (child == 0) {
    std::signal(SIGPIPE, SIG_DFL);
    dup2(outputFd, 1);
    std::vector<char*> argv = {const_cast<char*>(DRALUN_BINARY)};
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(DRALUN_BINARY, argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs on the databases that check a constraint only at the COMMIT (not
// SQLite: the fault suite fills its disk instead).
class DralunRunDeferredConstraintTest : public DralunRunTest {};

// The database refuses the COMMIT itself: a constraint it checks only then
// (one booking a person and day) is broken by two swipes of 4711. Nothing
// of the run may stay: no booking, no parameter line, no end message.
TEST_P(DralunRunDeferredConstraintTest, FailedFinalCommitStopsTheRunAndTakesBackTheParameterFile) {
  installation_->execute(kNorth,
                         "alter table VRS321BCH add constraint one_booking_a_day unique (BchPnr, "
                         "BchVon) deferrable initially deferred");
  writeSource({sourceRecord("150324", "070000", "1001", "0000012"),
               sourceRecord("150324", "073000", "2001", "0000020"),
               sourceRecord("150324", "120000", "1001", "0000013")});
  writeFileBytes(parameterPath(), "earlier line\r\n");

  ProgramRun run = runWithDefaults();
  const std::optional<Stop> stop = stopOf(run.output);
  ASSERT_TRUE(stop) << run.output;
  EXPECT_TRUE(endsWith(stop->before,
                       "Sortierte Liste:\n4711,15.03.2024\n4711,15.03.2024\n5811,15.03.2024\n"))
      << run.output;
  EXPECT_EQ(stop->message.rfind("ORA-", 0), 0u) << stop->message;
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(bookings(kNorth).empty());
  EXPECT_TRUE(bookings(kSouth).empty());
  EXPECT_EQ(readFileBytes(parameterPath()), "earlier line\r\n");

  // Once the cause is gone the same run does it all, once.
  installation_->execute(kNorth, "alter table VRS321BCH drop constraint one_booking_a_day");
  run = runWithDefaults();
  EXPECT_TRUE(endsWith(run.output, "5811,15.03.2024\ndralun: Ende.\n")) << run.output;
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(bookings(kNorth).size(), 2u);
  EXPECT_EQ(readFileBytes(parameterPath()),
            "earlier line\r\n"
            "KUNDE_NORD          ,4711    ,15.03.2024\r\n"
            "KUNDE_SUED          ,5811    ,15.03.2024\r\n");
}

// The commit that follows a failed insert fails: the database has thrown
// away the whole transaction (SQLite: a trigger that rolls it back;
// PostgreSQL: a constraint checked at the commit). The run stops after the
// insert's report.
TEST_P(DralunRunTest, FailedCommitAfterAFailedInsertStopsTheRun) {
  if (installation_->capabilities().deferredConstraints) {
    installation_->execute(kNorth,
                           "alter table VRS321BCH add constraint one_booking_a_day unique "
                           "(BchPnr, BchVon) deferrable initially deferred");
  } else {
    installation_->execute(kNorth,
                           "create trigger duplicate_loses_all before insert on VRS321BCH "
                           "when exists (select 1 from VRS321BCH where BchPnr = NEW.BchPnr "
                           "and BchVon = NEW.BchVon and BchUhr = NEW.BchUhr) "
                           "begin select raise(rollback, 'duplicate booking'); end");
  }
  writeSource({sourceRecord("150324", "070000", "1001", "0000012"),
               sourceRecord("150324", "120000", "1001", "0000012"),
               sourceRecord("150324", "130000", "1002", "0000013"),
               sourceRecord("150324", "130030", "1002", "0000013"),
               sourceRecord("150324", "073000", "2001", "0000020")});

  const ProgramRun run = runWithDefaults();
  const std::optional<Stop> stop = stopOf(run.output);
  ASSERT_TRUE(stop) << run.output;
  EXPECT_EQ(occurrences(stop->before, "Fehler beim Einfuegen der Buchung in Vrs321Bch ("), 1u)
      << run.output;
  EXPECT_NE(stop->before.find("Personalnummer:  <4712>\nBuchungsdatum:   <150324>\n"
                              "Buchungsuhrzeit: <130000>\n"),
            std::string::npos)
      << run.output;
  EXPECT_TRUE(endsWith(stop->before, "\n- Code  : Vrs321Bch\n")) << run.output;
  EXPECT_EQ(stop->message.rfind("ORA-", 0), 0u) << stop->message;
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(bookings(kNorth).empty());
  EXPECT_TRUE(bookings(kSouth).empty());
  EXPECT_FALSE(std::filesystem::exists(parameterPath()));
}

// Runs on the databases where a function or trigger can raise a
// session-level failure (not SQLite, which fails so only with a full disk or
// a broken file: the fault suite has both).
class DralunRunSessionFailureTest : public DralunRunTest {};

// A failure after which the session cannot be trusted ends the run at the
// record at hand: its report, the stop line, no commit, no parameter file.
// PostgreSQL lets a function raise such a failure (a lock not granted in
// time) wherever a statement of the run reads or writes.
TEST_P(DralunRunSessionFailureTest, SessionLevelFailureStopsTheRunAtTheRecordAtHand) {
  const std::string lockNotGranted =
      "create function lock_not_granted() returns varchar language plpgsql as $$ begin "
      "raise exception 'lock not granted' using errcode = '55P03'; end $$; "
      "create function refuse_row() returns trigger language plpgsql as $$ begin "
      "raise exception 'lock not granted' using errcode = '55P03'; end $$; ";
  struct Case {
    const char* name;
    std::string schema;
    std::string sql;
    std::vector<std::string> records;
    std::string beforeStop;  // the end of the output before the stop line
  };
  const Case cases[] = {
      {"cost-centre lookup",
       kSouth,
       lockNotGranted + "alter table O1003KSTSTELLE rename to kst_rows; "
                        "create view O1003KSTSTELLE as select KstApz, lock_not_granted() as "
                        "KstNum, KstSta from kst_rows",
       {sourceRecord("150324", "070000", "1001", "0000012"),
        sourceRecord("150324", "073000", "2001", "0000020"),
        sourceRecord("150324", "080000", "1002", "0000013")},
       "[2]: <150324>, <073000>, <2001>, <20> eingelesen.\n"
       "Personalnummer: <5811>\n"
       "Zum Arbeitsplatz (20) konnte keine Kostenstelle entnommen werden.\n"},
      {"booking insert",
       kNorth,
       lockNotGranted + "create trigger refuse_4712 before insert on VRS321BCH for each row "
                        "when (NEW.BchPnr = '4712') execute procedure refuse_row()",
       {sourceRecord("150324", "070000", "1001", "0000012"),
        sourceRecord("150324", "080000", "1002", "0000013"),
        sourceRecord("150324", "073000", "2001", "0000020")},
       "Fehler beim Einfuegen der Buchung in Vrs321Bch (-54)\n"},
      {"run log insert after a rejected booking", "ZIRODORO",
       lockNotGranted + "create trigger refuse_log before insert on Vrs001Log for each row "
                        "execute procedure refuse_row()",
       kDuplicateSwipe, "Fehler beim Einfuegen der Buchung in Vrs321Bch (-1)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startAfresh();
    installation_->execute(c.schema, c.sql);
    writeSource(c.records);
    const ProgramRun run = runWithDefaults();
    const std::optional<Stop> stop = stopOf(run.output);
    ASSERT_TRUE(stop) << run.output;
    EXPECT_EQ(stop->message.rfind("ORA-00054: ", 0), 0u) << stop->message;
    if (c.beforeStop.rfind("Fehler", 0) == 0) {
      const size_t report = stop->before.find(c.beforeStop);
      EXPECT_NE(report, std::string::npos) << run.output;
      EXPECT_EQ(stop->before.find("Fehler beim Einfuegen", report + 1), std::string::npos);
      EXPECT_TRUE(endsWith(stop->before, "\n- Code  : Vrs321Bch\n")) << run.output;
    } else {
      // Stopped at once: no further record read, nothing sorted.
      EXPECT_TRUE(endsWith(stop->before, c.beforeStop)) << run.output;
    }
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(bookings(kNorth).empty());
    EXPECT_TRUE(bookings(kSouth).empty());
    EXPECT_TRUE(logRows().empty());
    EXPECT_FALSE(std::filesystem::exists(parameterPath()));
  }
}

// Lines from an installation that wrote the file with CR LF get CR LF;
// anything else, and a new file, gets LF.
TEST_P(DralunRunTest, ParameterLinesEndLikeTheLinesAlreadyInTheFile) {
  const std::optional<std::string> earlierContents[] = {std::nullopt, "", "earlier line\n",
                                                        "earlier line\r\n", "earlier line\r"};
  for (const std::optional<std::string>& earlier : earlierContents) {
    SCOPED_TRACE(earlier ? "file holds \"" + *earlier + "\"" : "no file");
    startAfresh();
    writeSource({sourceRecord("150324", "070000", "1001", "0000012"),
                 sourceRecord("150324", "073000", "2001", "0000020")});
    if (earlier) writeFileBytes(parameterPath(), *earlier);
    const ProgramRun run = runWithDefaults();
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const std::string end = earlier && endsWith(*earlier, "\r\n") ? "\r\n" : "\n";
    EXPECT_EQ(readFileBytes(parameterPath()), earlier.value_or("") +
                                                  "KUNDE_NORD          ,4711    ,15.03.2024" + end +
                                                  "KUNDE_SUED          ,5811    ,15.03.2024" + end);
  }
}

// An old editor ends the file with Ctrl-Z; what follows it is not read, as
// on the platform the files come from.
TEST_P(DralunRunTest, SettingsFileEndsAtCtrlZ) {
  const SettingsValues settings = validSettings();
  writeFileBytes(settingsPath(), settingsLines(2, "SCHEMA", settings.schema) +
                                     settingsLines(3, "LOGIN", settings.login) +
                                     settingsLines(4, "PASS", settings.pass) + "\x1A" +
                                     settingsLines(1, "NET8", settings.net8));
  writeSource({sourceRecord("150324", "070000", "1001", "0000012")});
  const ProgramRun run = runWithDefaults();
  EXPECT_EQ(run.output, "dralun: Start.\ndbConnect_Error: -12154\n");
  EXPECT_EQ(run.exitCode, 1);
}

// Output that cannot be written (a full disk, a reader that has gone) makes
// an otherwise complete run exit 1; the run itself is done and committed.
TEST_P(DralunRunTest, UnwritableConsoleGivesExitCodeOneAfterACompleteRun) {
  struct Case {
    const char* name;
    bool closedPipe;
  };
  for (const Case& c : {Case{"full disk", false}, Case{"closed pipe", true}}) {
    SCOPED_TRACE(c.name);
    startAfresh();
    writeSource(kDuplicateSwipe);
    int outputFd = -1;
    if (c.closedPipe) {
      int ends[2];
      ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
      close(ends[0]);
      outputFd = ends[1];
    } else {
      outputFd = open("/dev/full", O_WRONLY | O_CLOEXEC);
      ASSERT_GE(outputFd, 0);
    }
    const int exitCode =
        exitCodeWithOutputTo(outputFd, {settingsPath(), sourcePath(), parameterPath()});
    close(outputFd);
    EXPECT_EQ(exitCode, 1);
    EXPECT_EQ(bookings(kNorth),
              (std::vector<TestRow>{booking("4711", "2024-03-15", "12:34:00", "KSW", "KST-N12"),
                                    booking("4712", "2024-03-15", "13:00:00", "KSW", "KST-N13")}));
    EXPECT_EQ(bookings(kSouth).size(), 1u);
    EXPECT_EQ(logRows().size(), 1u);
    EXPECT_EQ(readFileBytes(parameterPath()),
              "KUNDE_NORD          ,4711    ,15.03.2024\n"
              "KUNDE_NORD          ,4712    ,15.03.2024\n"
              "KUNDE_SUED          ,5811    ,15.03.2024\n");
  }
}

const auto kBackendLabel = [](const testing::TestParamInfo<std::string>& backendInfo) {
  return testBackendLabel(backendInfo.param);
};
INSTANTIATE_TEST_SUITE_P(Backends, DralunRunTest, testing::ValuesIn(testBackends()), kBackendLabel);
INSTANTIATE_TEST_SUITE_P(
    Backends, DralunRunDeferredConstraintTest,
    testing::ValuesIn(testBackendsWith(&TestCapabilities::deferredConstraints)), kBackendLabel);
INSTANTIATE_TEST_SUITE_P(
    Backends, DralunRunSessionFailureTest,
    testing::ValuesIn(testBackendsWith(&TestCapabilities::sessionFailuresFromSql)), kBackendLabel);

}  // namespace

}  // namespace dralun
