-- The product's system schema ZIRODORO (file ZIRODORO.db).
-- Dates are TEXT 'YYYY-MM-DD HH:MM:SS', the form SQLite's datetime() gives;
-- the CHECKs keep them in that form, so that comparing them as text compares
-- them as dates.

-- Write-ahead logging, kept by the file: a read takes no file lock of its
-- own and a commit syncs one file, so a run with many lookups and commits is
-- several times faster than with a rollback journal. Commits stay durable
-- (synchronous FULL). The pragma answers with the new mode, which the sqlite3
-- shell would print; its answer goes nowhere. (Lines starting with a dot are
-- the shell's own commands; a program that runs this script leaves them out.)
.output /dev/null
PRAGMA journal_mode = WAL;
.output

-- Badge assignments: which person holds which badge, from when until when.
CREATE TABLE Vrs301Asw (
  AswNum  VARCHAR(13) NOT NULL,             -- badge number
  AswGVo  TEXT        NOT NULL CHECK (AswGVo = datetime(AswGVo)),  -- valid from
  AswGbi  TEXT        CHECK (AswGbi IS NULL OR AswGbi = datetime(AswGbi)),  -- valid until
  AswSta  INTEGER     NOT NULL DEFAULT 0,   -- status; 4 and above: deleted
  AswPnr  VARCHAR(8)  NOT NULL,             -- personnel number
  AswLiz  VARCHAR(5),                       -- licence number
  AswMnd  VARCHAR(5),                       -- client number
  PRIMARY KEY (AswNum, AswGVo)
);

-- Clients and the schema that holds each client's data.
CREATE TABLE Vrs112Mnd (
  MndLiz  VARCHAR(5)  NOT NULL,
  MndNum  VARCHAR(5)  NOT NULL,
  MndKon  INTEGER     NOT NULL DEFAULT 0,
  MndSta  INTEGER     NOT NULL DEFAULT 0,
  MndSch  CHAR(20),
  PRIMARY KEY (MndLiz, MndNum, MndKon)
);

-- Texts of the programs' error numbers, by language.
CREATE TABLE Vrs102Whl (
  FtxNumSpr INTEGER NOT NULL,
  FtxWhl    INTEGER NOT NULL,
  FtxSpr    INTEGER NOT NULL,
  FtxDok    VARCHAR(256),
  PRIMARY KEY (FtxNumSpr, FtxWhl, FtxSpr)
);

INSERT INTO Vrs102Whl (FtxNumSpr, FtxWhl, FtxSpr, FtxDok)
VALUES (8, 1065, 1, 'Buchung konnte nicht eingefuegt werden');

-- The run log of the batch programs.
CREATE TABLE Vrs001Log (
  LogPrg  VARCHAR(30),
  LogStz  VARCHAR(14),
  LogPrm  VARCHAR(150),
  LogSch  VARCHAR(20),
  LogPnr  VARCHAR(8),
  LogDtm  TEXT CHECK (LogDtm IS NULL OR LogDtm = datetime(LogDtm)),
  LogMod  VARCHAR(10),
  LogFkt  VARCHAR(50),
  LogTErr INTEGER,
  LogTTxt VARCHAR(256),
  LogSErr INTEGER,
  LogSTxt VARCHAR(256),
  LogMsg  VARCHAR(256),
  LogTyp  INTEGER,
  LogDat  TEXT NOT NULL CHECK (LogDat = datetime(LogDat))
);

-- The imports of the batch program dralun, one row per run: the source
-- file (SHA-256 of its bytes, size), the run's number for that file, its
-- start (yyyymmddhhmmss), its state (1 running or stopped, 2 complete) and
-- its parameter file with the size before and after the run's lines.
CREATE TABLE DRALUN_IMPORT (
  ImpSha  CHAR(64)      NOT NULL,
  ImpLen  INTEGER       NOT NULL,
  ImpLfd  INTEGER       NOT NULL,
  ImpStz  VARCHAR(14)   NOT NULL,
  ImpSta  INTEGER       NOT NULL,
  ImpPar  VARCHAR(1000),
  ImpPvo  INTEGER,
  ImpPna  INTEGER,
  ImpDat  TEXT          NOT NULL CHECK (ImpDat = datetime(ImpDat)),
  PRIMARY KEY (ImpSha, ImpLen, ImpLfd)
);
