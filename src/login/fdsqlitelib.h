#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

// The small data-access layer of the login: an SQLite connection opened
// read-only and a SELECT whose typed values always travel as bound parameters.

// Closes connection (errors ignored), points it at the SQLite file dbPath and
// opens it read-only. Returns 0 when open, -1 when opening failed (missing
// file, no SQLite driver, unreadable file); the failure itself is not reported.
// A path to a missing file never creates one.
int OpenSQLiteConnection(QSqlDatabase& connection, const QString& dbPath);

// Runs "SELECT * FROM <tableName> <wherePart> <tailPart>" on query's open
// connection. tableName, wherePart and tailPart are the program's own texts;
// every outside value is a '?' placeholder in them and is passed in
// boundValues, in placeholder order. Afterwards all rows are fetched and the
// query stands on the first row (or before nothing when there is none).
// Returns the number of rows. Throws platform::Error carrying the database's
// error text when the statement cannot be prepared or run (no such table, a
// damaged or non-database file, a locked file).
int RunSelectQuery(QSqlQuery& query, const QString& tableName, const QString& wherePart,
                   const QString& tailPart, const QVariantList& boundValues = {});

// Looks up the user whose stored username and password equal userName and
// password exactly (no trimming, letter case counts) in the table T_user of
// the SQLite file dbPath. Returns 1 and sets displayName to the first matching
// row's displayname; returns -1 with an empty displayName when no row matches
// or the file cannot be opened. Throws platform::Error when the file opens but
// cannot be queried (see RunSelectQuery). Never writes to the file.
int LookupUser(const QString& dbPath, const QString& userName, const QString& password,
               QString& displayName);
