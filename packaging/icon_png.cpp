// Renders the program's scalable icon as the PNG sizes of the hicolor icon theme, for desktops
// and menus that read no SVG: icon_png SVG OUT-FOLDER SIZE... writes OUT-FOLDER/SIZExSIZE.png.

#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: icon_png SVG OUT-FOLDER SIZE...\n");
    return 2;
  }
  QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
  if (!svg.isValid()) {
    std::fprintf(stderr, "icon_png: cannot read %s\n", argv[1]);
    return 1;
  }
  for (int i = 3; i < argc; ++i) {
    const int size = QString::fromLatin1(argv[i]).toInt();
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    svg.render(&painter);
    painter.end();
    const QString out = QString::fromLocal8Bit(argv[2]) + QStringLiteral("/%1x%1.png").arg(size);
    if (size <= 0 || !image.save(out)) {
      std::fprintf(stderr, "icon_png: cannot write %s\n", out.toLocal8Bit().constData());
      return 1;
    }
  }
  return 0;
}
