#include "login/fdsqlitelib.h"

#include "platform/error.h"

#include <QSqlError>
#include <QSqlRecord>
#include <QUuid>

namespace {

// Qt keeps named connections in a process-wide registry; each lookup takes a
// name of its own and gives it back when done, so two lookups (or a leftover
// connection of an earlier one) never share state.
class ScopedConnectionName {
public:
    ScopedConnectionName()
        : m_name(QStringLiteral("quenlow_login_") +
                 QUuid::createUuid().toString(QUuid::WithoutBraces)) {
        QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    }
    ~ScopedConnectionName() {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    ScopedConnectionName(const ScopedConnectionName&) = delete;
    ScopedConnectionName& operator=(const ScopedConnectionName&) = delete;

    QSqlDatabase database() const { return QSqlDatabase::database(m_name, false); }

private:
    QString m_name;
};

// The SQL layer binds a null QString as NULL, which equals nothing; an empty
// typed text must still match a stored empty text.
QVariant textValue(const QString& text) {
    return text.isNull() ? QVariant(QString(0, QChar())) : QVariant(text);
}

QString queryErrorMessage(const QSqlError& error) {
    QString detail = error.text().trimmed();
    if (detail.isEmpty())
        detail = QStringLiteral("不明なエラー");
    return QStringLiteral("ユーザーデータベースを読み込めませんでした\r") + detail;
}

} // namespace

int OpenSQLiteConnection(QSqlDatabase& connection, const QString& dbPath) {
    connection.close();
    if (!connection.isValid())
        return -1;
    connection.setDatabaseName(dbPath);
    // The file is maintained elsewhere; read-only also keeps SQLite from
    // creating an empty database where the file has gone missing.
    connection.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    return connection.open() ? 0 : -1;
}

int RunSelectQuery(QSqlQuery& query, const QString& tableName, const QString& wherePart,
                   const QString& tailPart, const QVariantList& boundValues) {
    query.finish();
    query.setForwardOnly(false);
    const QString statement = QStringLiteral("SELECT * FROM ") + tableName + QLatin1Char(' ') +
                              wherePart + QLatin1Char(' ') + tailPart;
    if (!query.prepare(statement))
        throw platform::Error(queryErrorMessage(query.lastError()));
    for (const QVariant& value : boundValues)
        query.addBindValue(value);
    if (!query.exec())
        throw platform::Error(queryErrorMessage(query.lastError()));

    // SQLite cannot tell the row count in advance: walking to the end fetches
    // every row, then the first row is made current again.
    int rows = 0;
    while (query.next())
        ++rows;
    if (query.lastError().isValid())
        throw platform::Error(queryErrorMessage(query.lastError()));
    if (rows > 0)
        query.first();
    return rows;
}

int LookupUser(const QString& dbPath, const QString& userName, const QString& password,
               QString& displayName) {
    displayName.clear();
    ScopedConnectionName connectionName;
    QSqlDatabase connection = connectionName.database();
    if (OpenSQLiteConnection(connection, dbPath) != 0)
        return -1;

    QSqlQuery query(connection);
    const int rows = RunSelectQuery(query, QStringLiteral("T_user"),
                                    QStringLiteral("WHERE [username] = ? AND [password] = ?"),
                                    QString(), {textValue(userName), textValue(password)});
    if (rows <= 0)
        return -1;
    const int column = query.record().indexOf(QStringLiteral("displayname"));
    if (column < 0)
        throw platform::Error(
            queryErrorMessage(QSqlError(QString(), QStringLiteral("no such column: displayname"))));
    displayName = query.value(column).toString();
    return 1;
}
