#pragma once

// The paper and printer of the process's printer object (GisPrinter()), as
// the print settings keep them between runs: the paper form's name, the
// Windows paper-size code (9 = A4, 8 = A3, ...), the orientation code (1
// portrait, 2 landscape) and the printer's position in the list of installed
// printers (-1 = the system's default printer).

#include <QString>
#include <QStringList>

// The installed printers in the order printer indexes count them.
QStringList InstalledPrinterNames();

// Reads the current printer's index and paper. With no printer installed
// (or none reachable) the four outputs keep the values the caller gave
// them; a paper that cannot be read keeps the caller's paper outputs.
void GetPrinterPaper(QString& formName, int& paperSize, int& orientation, int& printerIndex);

// Selects printer printerIndex (-1 or an index that names no installed
// printer any more: the system's default printer) and sets its paper: the
// size of paperSize when it is a known code, else the size named formName
// (cut to 31 characters; unknown names leave the size), and orientation 1 or
// 2 (other values leave it). With no printer installed: nothing.
void SetPrinterPaper(const QString& formName, int paperSize, int orientation, int printerIndex);
