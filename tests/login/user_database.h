/*
 * Creates a SQLite fixture database at the given path, with a T_user table and one inserted row
 * per UserRow. Every row gets the same constant in section. The connection is opened under a fixed
 * name inside an inner scope. This ensures the QSqlDatabase and QSqlQuery handles are destroyed
 * before removeDatabase drops that connection.
 */
#pragma once

// A user database as it is maintained outside the program: table T_user with
// the three columns the login reads and one it does not.

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QtTest>

#include <vector>

// username and password are QVariant, so a row can bind a null or non-string value into the TEXT
// columns. displayname is always bound from a QString.
struct UserRow {
    QVariant username;
    QVariant password;
    QString displayname;
};

inline void writeUserDatabase(const QString& path, const std::vector<UserRow>& rows) {
    const QString name = QStringLiteral("fixture_writer");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("CREATE TABLE T_user (id INTEGER PRIMARY KEY, "
                                          "username TEXT, password TEXT, displayname TEXT, "
                                          "section TEXT)")));
        for (const UserRow& row : rows) {
            // The statement is prepared again for each row. Each exec binds the three values in
            // the column order of the INSERT.
            QVERIFY(query.prepare(QStringLiteral("INSERT INTO T_user (username, password, "
                                                 "displayname, section) VALUES (?, ?, ?, 'x')")));
            query.addBindValue(row.username);
            query.addBindValue(row.password);
            query.addBindValue(row.displayname);
            QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}
