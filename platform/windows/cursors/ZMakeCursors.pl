#!/usr/bin/env perl
# Writes the player's cursor images and the resource script that names them:
#   ZMakeCursors.pl <output folder>
# Each cursor is 32 x 32: the pointer arrow (hot spot at its tip) and a badge of its
# own in the lower right corner, black on a white halo. Cursor 108 is drawn in
# colour (32 bits with alpha), the others in black and white.
use strict;
use warnings;

my $out = shift or die "usage: ZMakeCursors.pl <output folder>\n";
-d $out or mkdir $out or die "cannot make $out: $!\n";

my $N = 32;

# The pointer arrow, as a polygon of pixel corners.
my @arrow = ([0, 0], [0, 17], [4, 13], [7, 20], [10, 19], [7, 12], [12, 12]);

sub inside {
  my ($x, $y, @poly) = @_;
  my $in = 0;
  for (my $i = 0, my $j = $#poly; $i <= $#poly; $j = $i++) {
    my ($xi, $yi) = @{$poly[$i]};
    my ($xj, $yj) = @{$poly[$j]};
    if ((($yi > $y) != ($yj > $y)) && ($x < ($xj - $xi) * ($y - $yi) / ($yj - $yi) + $xi)) { $in = !$in; }
  }
  return $in;
}

# The badges: each a list of strokes in the 12 x 12 box at (18, 18).
my %strokes = (
  plus     => [[6, 1, 6, 10], [1, 6, 10, 6]],
  minus    => [[1, 6, 10, 6]],
  cross    => [[1, 1, 10, 10], [1, 10, 10, 1]],
  square   => [[1, 1, 10, 1], [10, 1, 10, 10], [10, 10, 1, 10], [1, 10, 1, 1]],
  diamond  => [[6, 0, 11, 5], [11, 5, 6, 11], [6, 11, 0, 5], [0, 5, 6, 0]],
  up       => [[6, 1, 6, 10], [6, 1, 2, 5], [6, 1, 10, 5]],
  down     => [[6, 1, 6, 10], [6, 10, 2, 6], [6, 10, 10, 6]],
  leftright => [[1, 6, 10, 6], [1, 6, 4, 3], [1, 6, 4, 9], [10, 6, 7, 3], [10, 6, 7, 9]],
  updown   => [[6, 1, 6, 10], [6, 1, 3, 4], [6, 1, 9, 4], [6, 10, 3, 7], [6, 10, 9, 7]],
  move     => [[1, 6, 10, 6], [6, 1, 6, 10], [1, 6, 3, 4], [1, 6, 3, 8], [10, 6, 8, 4], [10, 6, 8, 8],
               [6, 1, 4, 3], [6, 1, 8, 3], [6, 10, 4, 8], [6, 10, 8, 8]],
  slash    => [[1, 10, 10, 1]],
  backslash => [[1, 1, 10, 10]],
  hash     => [[4, 1, 4, 10], [8, 1, 8, 10], [1, 4, 10, 4], [1, 8, 10, 8]],
  tee      => [[1, 1, 10, 1], [6, 1, 6, 10]],
  ell      => [[2, 1, 2, 10], [2, 10, 10, 10]],
  bars     => [[3, 1, 3, 10], [8, 1, 8, 10]],
  zigzag   => [[1, 9, 4, 2], [4, 2, 7, 9], [7, 9, 10, 2]],
  vee      => [[1, 2, 6, 10], [6, 10, 10, 2]],
  hat      => [[1, 10, 6, 2], [6, 2, 10, 10]],
  corner   => [[1, 1, 10, 1], [1, 1, 1, 10], [1, 1, 10, 10]],
  steps    => [[1, 10, 1, 7], [1, 7, 4, 7], [4, 7, 4, 4], [4, 4, 7, 4], [7, 4, 7, 1], [7, 1, 10, 1]],
);

my %badge = (
  108 => 'plus', 109 => 'minus', 110 => 'cross', 111 => 'square', 112 => 'diamond',
  113 => 'up', 114 => 'down', 115 => 'leftright', 116 => 'updown', 117 => 'move',
  118 => 'slash', 119 => 'move', 120 => 'backslash', 121 => 'hash', 122 => 'tee',
  123 => 'ell', 124 => 'bars', 125 => 'zigzag', 126 => 'vee', 201 => 'hat', 202 => 'corner',
);
# 119 is the move cursor of its own: drawn without the arrow, hot spot in the middle.
my %centred = (119 => 1);

sub draw_line {
  my ($grid, $x0, $y0, $x1, $y1, $ox, $oy, $scale) = @_;
  my $steps = 4 * (abs($x1 - $x0) + abs($y1 - $y0)) + 1;
  for my $s (0 .. $steps) {
    my $x = int($ox + $scale * ($x0 + ($x1 - $x0) * $s / $steps) + 0.5);
    my $y = int($oy + $scale * ($y0 + ($y1 - $y0) * $s / $steps) + 0.5);
    $grid->[$y][$x] = 'B' if $x >= 0 && $x < $N && $y >= 0 && $y < $N;
  }
}

sub image {
  my ($id) = @_;
  my @grid = map { [('.') x $N] } 1 .. $N;
  my ($ox, $oy, $scale) = (18, 18, 1);
  if ($centred{$id}) {
    ($ox, $oy, $scale) = (5, 5, 2);
  } else {
    for my $y (0 .. $N - 1) {
      for my $x (0 .. $N - 1) {
        $grid[$y][$x] = 'W' if inside($x + 0.5, $y + 0.5, @arrow);
      }
    }
    # The arrow's outline: white pixels next to the outside.
    my @edge;
    for my $y (0 .. $N - 1) {
      for my $x (0 .. $N - 1) {
        next unless $grid[$y][$x] eq 'W';
        for my $d ([1, 0], [-1, 0], [0, 1], [0, -1]) {
          my ($nx, $ny) = ($x + $d->[0], $y + $d->[1]);
          if ($nx < 0 || $ny < 0 || $nx >= $N || $ny >= $N || $grid[$ny][$nx] eq '.') { push @edge, [$x, $y]; last; }
        }
      }
    }
    $grid[$_->[1]][$_->[0]] = 'B' for @edge;
  }
  draw_line(\@grid, @$_, $ox, $oy, $scale) for @{$strokes{$badge{$id}}};
  # A white halo keeps the badge readable on dark pages.
  my @halo;
  for my $y (0 .. $N - 1) {
    for my $x (0 .. $N - 1) {
      next unless $grid[$y][$x] eq '.';
      next unless $centred{$id} || ($x >= 16 && $y >= 16);
      for my $dy (-1 .. 1) {
        for my $dx (-1 .. 1) {
          my ($nx, $ny) = ($x + $dx, $y + $dy);
          next if $nx < 0 || $ny < 0 || $nx >= $N || $ny >= $N;
          if ($grid[$ny][$nx] eq 'B') { push @halo, [$x, $y]; $dy = 2; last; }
        }
      }
    }
  }
  $grid[$_->[1]][$_->[0]] = 'W' for @halo;
  my @hot = $centred{$id} ? (16, 16) : (0, 0);
  return (\@grid, @hot);
}

sub mask_rows {
  my ($grid, $bit) = @_;
  my $bytes = '';
  for my $y (reverse 0 .. $N - 1) {
    my $row = '';
    $row .= $bit->($grid->[$y][$_]) ? '1' : '0' for 0 .. $N - 1;
    $bytes .= pack('B32', $row);
  }
  return $bytes;
}

sub cursor_file {
  my ($id) = @_;
  my ($grid, $hx, $hy) = image($id);
  my $and = mask_rows($grid, sub { $_[0] eq '.' });
  my ($bits, $colours, $xor);
  if ($id == 108) {
    # Colour: a blue badge and a white arrow with a dark blue outline, alpha in the pixels.
    $bits = 32;
    $colours = '';
    $xor = '';
    for my $y (reverse 0 .. $N - 1) {
      for my $x (0 .. $N - 1) {
        my $c = $grid->[$y][$x];
        my @bgra = $c eq '.' ? (0, 0, 0, 0) : $c eq 'W' ? (255, 255, 255, 255)
                 : ($x >= 16 && $y >= 16) ? (200, 90, 20, 255) : (80, 20, 10, 255);
        $xor .= pack('C4', @bgra);
      }
    }
  } else {
    $bits = 1;
    $colours = pack('C8', 0, 0, 0, 0, 255, 255, 255, 0);
    $xor = mask_rows($grid, sub { $_[0] eq 'W' });
  }
  my $header = pack('VVVvvVVVVVV', 40, $N, 2 * $N, 1, $bits, 0, length($xor) + length($and), 0, 0, 0, 0);
  my $body = $header . $colours . $xor . $and;
  my $entry = pack('CCCCvvVV', $N, $N, $bits == 1 ? 2 : 0, 0, $hx, $hy, length($body), 22);
  return pack('vvv', 0, 2, 1) . $entry . $body;
}

my $rc = "// Written by ZMakeCursors.pl: the player's cursors.\n";
for my $id (sort { $a <=> $b } keys %badge) {
  my $name = "cursor$id.cur";
  open(my $fh, '>:raw', "$out/$name") or die "cannot write $out/$name: $!\n";
  print $fh cursor_file($id);
  close($fh);
  $rc .= "$id CURSOR \"$name\"\n";
}
open(my $fh, '>', "$out/ZCursors.rc") or die "cannot write $out/ZCursors.rc: $!\n";
print $fh $rc;
close($fh);
