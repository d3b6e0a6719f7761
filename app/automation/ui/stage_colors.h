#pragma once

// Stage colours of the automation screens: conversion, compression and cloud upload.

#include <QColor>

namespace fenwa {

QColor convertStageColor();
QColor compressStageColor();
QColor cloudStageColor();

}  // namespace fenwa
