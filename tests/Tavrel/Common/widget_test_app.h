#pragma once

// Widget tests run with a QApplication of their own.

#include "tests/support/qt_application.h"

#include <QApplication>

using WidgetTest = testing_support::WithApplication<QApplication>;
